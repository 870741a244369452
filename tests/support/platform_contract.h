// What the contract test of the platforms (platform/platform_contract_test)
// needs of each platform beyond its interface: a directory of its own and
// the few things that only the system below can lay out or look at, so
// that one set of tests checks every rule of platform.h on the in-memory
// platform, the POSIX one and the Win32 one alike.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace orbcull::test {

struct ContractBench {
  // Keeps what the bench stands on (a temporary directory) until the
  // platform and everything else here has gone.
  std::shared_ptr<void> keep;
  std::shared_ptr<platform::Platform> platform;
  // The directory the test works in, in the tool's form: it ends in a
  // backslash, and it is empty but for what a test lays out.
  std::string directory;
  // A regular file with these bytes, laid out from outside the platform.
  std::function<void(const std::string& plain, const std::string& bytes)> lay_file;
  std::function<void(const std::string& plain)> lay_directory;
  // Something that is no regular file, no directory and no link (a FIFO);
  // empty where the system has nothing of the kind to put in a file's place.
  std::function<void(const std::string& plain)> lay_special;
  std::function<void(const std::string& plain, bool read_only)> set_read_only;
  // The bytes of a regular file as the system shows them; none for a name
  // that is no regular file.
  std::function<std::optional<std::string>(const std::string& plain)> bytes_of;
  // Whether anything at all has the name.
  std::function<bool(const std::string& plain)> exists;

  std::string Name(const std::string& plain) const { return directory + plain; }
};

// The bench of the host the tests are built for: the POSIX platform or the
// Win32 one, in a fresh temporary directory. Defined by the host's own
// test file.
ContractBench HostBench();

}  // namespace orbcull::test
