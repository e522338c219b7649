// The request routine and the entry that ends every request: an answer and
// exit code 0, or the unhandled-error report and exit code 1.
#pragma once
#include <string>

namespace mivot {

// Takes the request in, hands it to one command handler, returns when the
// handler does. Ending operations unwind out of it with RequestEnded.
void HandleRequest();

// Runs one whole request from a reset state and returns the exit code.
// `module` is the program's file name, as the error report shows it.
int RunGateway(const std::string& module);

}  // namespace mivot
