// orbcull path months: keeps the satellite database in the directory path
// current.
#include "driver/run.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  const auto platform =
      orbcull::platform::MakeHostPlatform(orbcull::platform::HostArguments(argc, argv));
  return orbcull::driver::RunTool(*platform);
}
