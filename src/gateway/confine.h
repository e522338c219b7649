// Path confinement: a path that form fields helped to compose may only name
// something inside the web root (or, where allowed, a directory listed in
// [Config] AllowedPaths), after ".", ".." and symbolic links are resolved.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace mivot {

// Returns normally when `path` stays inside the web root (State.WWWRoot) or,
// with `allow_listed_roots`, inside one of the [Config] AllowedPaths
// directories (";"-separated). Otherwise writes the File Error page
// "<path> File access denied" and ends the request. A path whose directory
// does not exist is let through: nothing can be read or written there.
void ConfinePath(const std::string& path, bool allow_listed_roots = false);

// The pure decision: true when `path` resolves inside one of `roots`.
bool IsInsideRoots(const std::string& path, const std::vector<std::string>& roots);

}  // namespace mivot
