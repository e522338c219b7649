#include "commands/execute_command_line.h"

#include "gateway/form_decoding.h"
#include "gateway/text.h"

namespace mivot {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// True when "!" + `name` occurs in `text`, ASCII case ignored.
bool HoldsMarker(std::string_view text, std::string_view name) {
  for (size_t bang = text.find('!'); bang != std::string_view::npos;
       bang = text.find('!', bang + 1)) {
    if (text.size() - bang - 1 < name.size()) return false;
    if (EqualsIgnoreCase(text.substr(bang + 1, name.size()), name)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) return arguments;
    std::string argument;
    bool quoted = false;
    for (; i < text.size() && (quoted || !IsBlank(text[i])); ++i) {
      if (text[i] == '"') quoted = !quoted;
      else argument += text[i];
    }
    arguments.push_back(std::move(argument));
  }
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) line += ' ';
    bool group = argument.empty();
    for (char c : argument) group = group || IsBlank(c);
    if (group) line += '"' + argument + '"';
    else line += argument;
  }
  return line;
}

std::vector<FormPair> SplitFormPairs(std::string_view form) {
  // FillFields' walk over `form` + "&" without its leading "&", done with
  // positions instead of cutting the front off, so it stays linear.
  std::vector<FormPair> fields;
  // An empty form is just the appended "&", which is cut off again.
  size_t begin = form.empty() || form.front() == '&' ? 1 : 0;
  size_t equals = form.find('=', begin);
  while (begin <= form.size()) {
    size_t amp = form.find('&', begin);
    if (amp == std::string_view::npos) amp = form.size();  // the "&" that was appended
    if (equals != std::string_view::npos && equals < begin) equals = form.find('=', begin);
    FormPair pair;
    if (equals == std::string_view::npos) {
      pair.raw_value = form.substr(begin, amp - begin);
    } else {
      pair.name = form.substr(begin, equals - begin);
      if (equals < amp) pair.raw_value = form.substr(equals + 1, amp - equals - 1);
    }
    fields.push_back(pair);
    begin = amp + 1;
  }
  return fields;
}

std::optional<std::string> FirstBlankRequired(const std::vector<FormPair>& fields) {
  for (const FormPair& field : fields)
    if (!field.name.empty() && field.name.front() == '-' &&
        TrimBlanks(DecodeFormValue(field.raw_value)).empty())
      return std::string(field.name);
  return std::nullopt;
}

void FillArguments(std::vector<std::string>& arguments, size_t first,
                   const std::vector<FormPair>& fields) {
  // Every marker begins with "!": arguments without one are done, which
  // keeps a long form cheap once its markers are filled.
  std::vector<size_t> open;
  for (size_t i = first; i < arguments.size(); ++i)
    if (arguments[i].find('!') != std::string::npos) open.push_back(i);
  for (const FormPair& field : fields) {
    if (open.empty()) return;
    std::optional<std::string> value;  // decoded only where a marker is found
    std::erase_if(open, [&](size_t i) {
      if (!HoldsMarker(arguments[i], field.name)) return false;
      if (!value) value = DecodeFormValue(field.raw_value);
      arguments[i] = ReplaceAllIn(arguments[i], "!" + std::string(field.name), *value);
      return arguments[i].find('!') == std::string::npos;
    });
  }
}

}  // namespace mivot
