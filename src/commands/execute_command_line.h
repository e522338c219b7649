// The command line of EXECUTE as an argument list: split once, before any
// form value goes into it, so a value can never add, split or re-quote
// arguments; then the form's fields are filled into the arguments. Pure
// text work; no I/O.
#pragma once
#include <optional>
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

// One field of the form as FillFields takes it: the raw name (the text
// before the next "=", which may reach past an "&") and the raw value.
struct FormPair {
  std::string_view name;
  std::string_view raw_value;
};

// The fields of url-encoded `form`, in the order sent, by FillFields' rules.
// The views point into `form`.
std::vector<FormPair> SplitFormPairs(std::string_view form);

// The name of the first required field ("-name") whose decoded value is
// blank, if any.
std::optional<std::string> FirstBlankRequired(const std::vector<FormPair>& fields);

// Replaces every "!" + name (ASCII case ignored) in `arguments` from index
// `first` on by the field's decoded value, one field after the other in the
// order sent, each within its own argument, as FillFields does in a page.
void FillArguments(std::vector<std::string>& arguments, size_t first,
                   const std::vector<FormPair>& fields);

}  // namespace mivot
