#include "commands/commands.h"
#include "gateway/pages.h"

namespace mivot {

// Not available in this build yet.
void ReceiveUpload() { MessagePage("Generale.htm", "File uploads are not enabled."); }

}  // namespace mivot
