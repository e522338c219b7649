#include "commands/commands.h"
#include "gateway/pages.h"

namespace mivot {

// Not available in this build yet: answers like an unknown command.
void Download() { MessagePage("Generale.htm", "Nothing to do? (DOWNLOAD)"); }

}  // namespace mivot
