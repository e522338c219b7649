// Form decoding and page filling on arbitrary bytes: the first byte picks the
// fill mode, the rest is split at the first NUL into form data and a page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/errors.h"
#include "gateway/form_decoding.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivot;
  if (size == 0) return 0;
  platform::CurrentConsole().Write = [](std::string_view) {};
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t split = input.find('\0');
  ResetState();
  State.FillMode = (data[0] & 1) ? 'I' : 'R';
  State.FormData = input.substr(0, split);
  State.PageText = split == std::string::npos ? "<!a>" : input.substr(split + 1);

  std::string decoded = DecodeFormValue(State.FormData);
  if (decoded.size() > State.FormData.size()) __builtin_trap();  // decoding never grows

  std::string before = State.FormData;
  GetField("command");
  if (State.FormData.size() > before.size()) __builtin_trap();  // taking a field only cuts
  try {
    FillFields("<!", ">", data[0] & 2);
    if (!State.FormData.empty()) __builtin_trap();  // filling consumes the form
  } catch (const RequestEnded&) {
    // a blank required field ends the request (its template is absent here)
  }
  return 0;
}
