// The command line of EXECUTE as an argument list: split once, before any
// form value goes into it, so a value can never add, split or re-quote
// arguments. Pure text work; no I/O.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mivot {

// Splits at blanks (bytes up to 0x20); a pair of double quotes groups blanks
// into one argument and is removed ("a b" -> a b, x"y z" -> xy z, "" -> an
// empty argument). An unclosed quote runs to the end of the text.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The arguments as one line for messages: joined by blanks, each argument
// that is empty or holds a blank written inside double quotes.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace mivot
