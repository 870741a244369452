// orbcull-import [--dry-run] path file...: adds the element sets of the
// files that are newer than the database holds to the database in path.
#include "elements/element_set.h"
#include "elements/import_run.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = orbcull::platform::HostArguments(argc, argv);
  const auto platform = orbcull::platform::MakeHostPlatform();
  // An interrupted import ends with 128 plus the signal, and takes the
  // new database it was writing with it.
  orbcull::platform::EndOnInterrupt();
  return orbcull::elements::RunImport(*platform, arguments,
                                      &orbcull::elements::ReadElementSets);
}
