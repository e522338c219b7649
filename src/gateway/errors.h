// How a request ends. `RequestEnded` unwinds a finished request to the entry
// point; `EGatewayError` is an error that nothing handles, which becomes the
// unhandled-error report there.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mivot {

// Where an error was raised; defaulted arguments take the caller's place.
struct ThrowSite {
  const char* file;
  int line;
};

struct RequestEnded {
  int ExitCode = 0;
};

class EGatewayError : public std::runtime_error {
 public:
  // `kind` is the error kind's name ("EConvertError", ...); the location is
  // eight hex digits derived from where the error was raised.
  EGatewayError(std::string kind, const std::string& message,
                ThrowSite where = {__builtin_FILE(), __builtin_LINE()});
  const std::string& Kind() const { return kind_; }
  uint32_t Location() const { return location_; }

 private:
  std::string kind_;
  uint32_t location_;
};

// The integer value of `text` (optional blanks before, optional sign, decimal
// digits); anything else throws EConvertError "'text' is not a valid integer value".
long long StrToInt(const std::string& text,
                   ThrowSite where = {__builtin_FILE(), __builtin_LINE()});

// The failure message for an errno value ("File not found", "I/O error 5", ...).
std::string FailureMessage(int error);

// Throws EInOutError with the failure message of `error`.
[[noreturn]] void ThrowInOutError(int error,
                                  ThrowSite where = {__builtin_FILE(), __builtin_LINE()});

// The one line of the unhandled-error report, CR LF included.
std::string UnhandledErrorReport(const EGatewayError& error, const std::string& module);

}  // namespace mivot
