#include "commands/add_entry.h"
#include "commands/commands.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"

namespace mivot {

// The entry layout "gb.add" lives beside the guestbook page, under the web root.
void Guestbook() {
  State.AddPath = State.WWWRoot + State.IOPath + "gb.add";
  AddEntry(false);
  FinishCommand("success.htm", "Guestbook entry added!");
}

}  // namespace mivot
