#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_platform.h"
#include "platform/win32_platform.h"

namespace orbcull::platform {

std::vector<std::string> HostArguments(int, char**) {
  return SplitCommandLine(GetCommandLineW());
}

std::unique_ptr<Platform> MakeHostPlatform() {
  // The control handler must be in place before the constructor changes the console mode.
  PrepareWin32Process();
  return std::make_unique<Win32Platform>();
}

void EndOnInterrupt() {
  InstallInterruptHandler();
}

}  // namespace orbcull::platform
