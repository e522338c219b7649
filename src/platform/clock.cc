#include "platform/clock.h"

#include <clocale>
#include <ctime>

namespace mivot::platform {

std::string LocalDateTimeText() {
  // Only the requests that show a date pay for the locale set-up.
  [[maybe_unused]] static const bool locale_ready = (std::setlocale(LC_TIME, ""), true);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buffer[128];
  size_t length = std::strftime(buffer, sizeof buffer, "%x %X", &local);
  return std::string(buffer, length);
}

}  // namespace mivot::platform
