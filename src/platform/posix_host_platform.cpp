/*
 * Copies the command line into strings and builds the POSIX platform after process set-up.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_platform.h"
#include "platform/posix_platform.h"

namespace orbcull::platform {

std::vector<std::string> HostArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::unique_ptr<Platform> MakeHostPlatform() {
  // Comes first: if descriptor 1 stayed closed, a later open could take that number and receive
  // console output.
  PrepareStandardDescriptors();
  InstallBreakHandler();
  return std::make_unique<PosixPlatform>();
}

}  // namespace orbcull::platform
