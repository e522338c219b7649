// Child processes and the temporary files they write to. A program is
// always started directly from its argument list; no shell ever reads it.
#pragma once
#include <string>
#include <vector>

namespace mivot::platform {

// Starts `arguments[0]` (looked up in PATH when it holds no "/") with
// `arguments` as its argument list and `environment` ("NAME=value" entries)
// as its environment; it shares this process's standard handles and working
// directory. Waits, without a time limit, until it ends. Returns 0 when the
// program ran, whatever its exit status, else the errno value of why it could
// not be started (EINVAL for an empty list or an argument holding a NUL byte).
int RunAndWait(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment);

// Creates a new, empty file `prefix` + N + `suffix` with N a pseudo-random
// number from 0 to `highest`, exclusively (O_CREAT|O_EXCL, mode 0600), so no
// other process can be handed the same name; names already taken are skipped.
// Returns 0 and the name in `name`, else the errno value (EEXIST when every
// number is taken); `name` then holds the last name tried.
int CreateUniqueFile(const std::string& prefix, const std::string& suffix, int highest,
                     std::string& name);

}  // namespace mivot::platform
