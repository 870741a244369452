#include <memory>
#include <string>
#include <utility>
#include <vector>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "platform/host_platform.h"
#include "platform/posix_platform.h"

namespace orbcull::platform {

std::vector<std::string> HostArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::unique_ptr<Platform> MakeHostPlatform() {
#if defined(M_MMAP_THRESHOLD)
  // Large blocks straight from the system and back to it when freed: the
  // C library would otherwise raise this bound as the first ones are freed
  // and keep stage 1's tables, freed before stage 2 fills its records, in
  // its heap beside them.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  PrepareStandardDescriptors();
  InstallBreakHandler();
  return std::make_unique<PosixPlatform>();
}

void EndOnInterrupt() {
  InstallInterruptHandler();
}

}  // namespace orbcull::platform
