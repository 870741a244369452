/*
 * Copies a name and turns each backslash in the copy into a slash.
 */
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orbcull::platform {

std::string HostName(std::string_view name) {
  std::string host(name);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

}  // namespace orbcull::platform
