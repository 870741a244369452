// orbcull path months: keeps the satellite database in the directory path
// current.
#include "driver/run.h"
#include "platform/posix_platform.h"
#include "sheets/element_sheet.h"

int main(int argc, char** argv) {
  orbcull::platform::PrepareStandardDescriptors();
  orbcull::platform::InstallBreakHandler();
  orbcull::platform::PosixPlatform platform(argc, argv);
  return orbcull::driver::RunTool(platform, &orbcull::sheets::UpdateElementSheet);
}
