#include "commands/commands.h"
#include "gateway/pages.h"

namespace mivot {

// Not available in this build yet: answers like an unknown command.
void ExecuteProgram() { MessagePage("Generale.htm", "Nothing to do? (EXECUTE)"); }

}  // namespace mivot
