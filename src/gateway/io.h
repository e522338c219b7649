// The request's primitive operations on the outside world: environment
// look-ups, reading the form data, writing the answer, ending the request.
#pragma once
#include <string>
#include <string_view>

namespace mivot {

// Value of one environment variable, name compared ignoring ASCII case (an
// exact-case match wins, else the first case-insensitive one); "" when unset.
std::string GetEnvVar(std::string_view name);

// Fills State.RequestVars with the fifteen CGI values.
void CaptureEnvironment();

// The value of QUERY_STRING.
std::string ReadQueryString();

// Appends the request body to State.FormData: at most ContentLength bytes,
// fewer when the input ends first. A non-numeric ContentLength throws EConvertError.
void ReadPostBody();

// Writes the bytes to standard output, unbuffered and complete.
void WriteOut(std::string_view text);

// Ends the request with exit code 0 by unwinding to the entry point.
[[noreturn]] void Stop();

}  // namespace mivot
