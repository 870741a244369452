// orbcull path months: keeps the satellite database in the directory path
// current.
#include "driver/run.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = orbcull::platform::HostArguments(argc, argv);
  const auto platform = orbcull::platform::MakeHostPlatform();
  return orbcull::driver::RunTool(*platform, arguments);
}
