// What the Windows-only end-to-end tests need done by a Windows program
// beside the tool, started through wine:
//
//   win32_helper attrib +h|-h|+s|-s|+r|-r ... NAME   sets or clears attributes
//   win32_helper hold NAME      opens NAME sharing read and write but not
//                               delete, as another program may
//   win32_helper lock DIRECTORY takes the tool's own lock on the directory
//   win32_helper move FROM TO   renames or moves FROM to TO, never replacing
//
// `hold` and `lock` write one line ("held", "locked", or what went wrong)
// and keep what they took until their standard input ends. The exit code
// is 0 when the command did what it says, 3 when it could not, 2 for a
// wrong command line (1 is left to wine, for a program it could not start).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "platform/win32_platform.h"

namespace {

using orbcull::platform::WideName;

void Say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
            &written, nullptr);
}

// Waits until standard input ends: the test closes it to release.
void WaitForTheEndOfInput() {
  char byte;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
  }
}

int Attrib(const std::vector<std::string>& words) {
  if (words.size() < 2) return 2;
  const auto name = WideName(words.back());
  if (!name) return 2;
  DWORD attributes = GetFileAttributesW(name->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 3;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& change = words[i];
    if (change.size() != 2 || (change[0] != '+' && change[0] != '-')) return 2;
    const DWORD bit = change[1] == 'h'   ? FILE_ATTRIBUTE_HIDDEN
                      : change[1] == 's' ? FILE_ATTRIBUTE_SYSTEM
                      : change[1] == 'r' ? FILE_ATTRIBUTE_READONLY
                                         : 0;
    if (bit == 0) return 2;
    attributes = change[0] == '+' ? attributes | bit : attributes & ~bit;
  }
  attributes &= ~FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(name->c_str(),
                            attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)
             ? 0
             : 3;
}

int Hold(const std::string& name) {
  const auto wide = WideName(name);
  if (!wide) return 2;
  HANDLE file =
      CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Say("cannot open, error " + std::to_string(GetLastError()));
    return 3;
  }
  Say("held");
  WaitForTheEndOfInput();
  CloseHandle(file);
  return 0;
}

int Lock(const std::string& directory) {
  const auto platform = orbcull::platform::MakeHostPlatform();
  const auto outcome = platform->LockDirectory(directory);
  if (outcome != orbcull::platform::LockOutcome::kLocked) {
    Say("not locked: " + std::to_string(static_cast<int>(outcome)));
    return 3;
  }
  Say("locked");
  WaitForTheEndOfInput();
  return 0;
}

int Move(const std::string& from, const std::string& to) {
  const auto wide_from = WideName(from);
  const auto wide_to = WideName(to);
  if (!wide_from || !wide_to) return 2;
  return MoveFileExW(wide_from->c_str(), wide_to->c_str(), 0) ? 0 : 3;
}

}  // namespace

int main() {
  const std::vector<std::string> words =
      orbcull::platform::SplitCommandLine(GetCommandLineW());
  if (words.empty()) return 2;
  const std::string command = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (command == "attrib") return Attrib(rest);
  if (command == "hold" && rest.size() == 1) return Hold(rest[0]);
  if (command == "lock" && rest.size() == 1) return Lock(rest[0]);
  if (command == "move" && rest.size() == 2) return Move(rest[0], rest[1]);
  return 2;
}
