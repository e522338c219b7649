// Local date and time as the gateway shows it.
#pragma once
#include <string>

namespace mivot::platform {

// Current local date and time as "%x %X" in the environment's LC_TIME locale.
std::string LocalDateTimeText();

}  // namespace mivot::platform
