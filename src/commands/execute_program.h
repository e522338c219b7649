// EXECUTE: runs a program that [Execute] in mivot.ini lists, with arguments
// from the form, and shows its output, embeds it in a template or saves it
// as a page. `ExecuteProgram` (commands.h) is the handler; these are its steps.
#pragma once
#include <string>
#include <vector>

namespace mivot {

// Starts the program `arguments[0]` with `arguments`, never through a shell,
// and waits for it without a time limit. Its exit status is not looked at;
// returns false only when it could not be started.
bool RunProgram(const std::vector<std::string>& arguments);

// Runs the program, then moves the lines of the temporary file named by
// State.InFile into State.ProgramOutput, each followed by "<br>", and deletes
// the file. No file: ends the request with "Output file not found".
void CollectOutput(const std::vector<std::string>& arguments);

}  // namespace mivot
