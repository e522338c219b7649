// Building url-encoded form data for test requests.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace mivot::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// "name=value&..." with both sides url-encoded as a browser does (blank as
// "+", every byte outside A-Z a-z 0-9 - _ . ~ as %XX).
std::string FormQuery(const Fields& fields);

}  // namespace mivot::test
