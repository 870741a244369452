// The platform on Windows: names are UTF-8 inside the tool and UTF-16 for
// the wide calls, in the \\?\ form where a full name is too long for the
// plain one; the attributes are real (read-only, hidden, system); every
// file is opened sharing read, write and delete; a rename never replaces;
// a directory lock is a named mutex of the machine; and the console is the
// standard handles. Files are buffered in user space as on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orbcull::platform {

// --- Names (win32_names.cpp) ----------------------------------------------

// The UTF-16 form of UTF-8 text; empty when the text is no valid UTF-8.
std::optional<std::wstring> WideText(std::string_view text);
// The UTF-8 form of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string NarrowText(std::wstring_view text);
// The name the wide calls get for a full name: the name itself while its
// full path fits the plain form, else the \\?\ form of its full path (or
// \\?\UNC\ for a network name), so that no directory is ever cut.
std::optional<std::wstring> WideName(std::string_view name);
// The arguments after the program name in a command line, split as
// CommandLineToArgvW splits it.
std::vector<std::string> SplitCommandLine(const wchar_t* command_line);

// --- File times (win32_platform.cpp) --------------------------------------

// A local date and time as a FAT entry gives it, with the fields that name
// no real date or time (month 0 or 13 to 15, day 0 or past its month, hour
// 24 to 31, minute 60 to 63, second 60 to 62) carried into the neighbouring
// unit, as a calendar that counts on does: month 13 of 1993 is January 1994,
// day 0 the last day of the month before.
struct LocalFields {
  int32_t year = 1980;
  int32_t month = 1;  // 1 to 12
  int32_t day = 1;    // 1 to 31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};
LocalFields CarriedFields(PackedDateTime stamp);

// --- The console and the process (win32_console.cpp) -----------------------

// Makes the break keys (Ctrl-C, Ctrl-Break) end the process at once with
// exit code 255, after restoring the console mode the platform changed;
// output still buffered is dropped and no file is cleaned up. Closing the
// console window, logging off and shutting down restore the mode too and
// then end the process as they would have. Also keeps the system from
// asking about a drive without a disk, which would stop the run on a box.
void PrepareWin32Process();

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(std::vector<std::string> arguments);
  // Flushes and closes the files still open, flushes standard output and
  // gives the console back its mode.
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::vector<std::string> Arguments() override;

  std::optional<File> Open(std::string_view name, Access access) override;
  using Platform::Create;
  std::optional<File> Create(std::string_view name,
                             const CreateOptions& options) override;
  bool Seek(File file, int64_t offset) override;
  int64_t Read(File file, void* buffer, size_t count) override;
  int64_t Write(File file, const void* data, size_t count) override;
  std::optional<int64_t> Position(File file) override;
  std::optional<int64_t> Size(File file) override;
  bool Flush(File file) override;
  bool Sync(File file) override;
  bool Close(File file) override;
  std::optional<PackedDateTime> GetFileTime(File file) override;
  bool SetFileTime(File file, PackedDateTime stamp) override;
  bool SetFileTimeByName(std::string_view name, PackedDateTime stamp) override;

  bool Delete(std::string_view name) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Replace(std::string_view from, std::string_view to) override;
  LinkOutcome Link(std::string_view existing, std::string_view new_name) override;
  std::vector<std::string> FindMatches(std::string_view pattern) override;
  bool SyncDirectory(std::string_view directory) override;
  LockOutcome LockDirectory(std::string_view directory) override;

  bool OutputIsDevice() override { return output_is_device_; }
  void WriteOutput(std::string_view text) override;
  void FlushOutput() override;
  KeyPress ReadKey() override;
  int64_t ReadInput(void* buffer, size_t count) override;
  void WriteError(std::string_view text) override;

  LocalDate Today() override;

 private:
  struct OpenFile;

  OpenFile* Find(File file);
  // Takes over an open handle; `last_write` is the time its open found, if
  // known.
  std::optional<File> AdoptFile(void* handle, bool writable,
                                std::optional<uint64_t> last_write);
  // True when a handle of this platform reaches the same file as `handle`.
  bool IsOpen(void* handle) const;
  // Takes standard output as it is and turns on terminal sequences on a
  // console; EndConsole flushes the output and gives the console its mode
  // back.
  void StartConsole();
  void EndConsole();
  // Writes to the console or wherever standard output goes; on a console
  // without virtual terminal processing the clear sequence is carried out
  // with the console functions.
  void WriteDevice(std::string_view text);

  std::vector<std::string> arguments_;
  std::vector<std::unique_ptr<OpenFile>> files_;
  static constexpr size_t kOutputBufferSize = 64 * 1024;
  void* output_ = nullptr;
  bool output_is_device_ = false;
  // Standard output is a console window, and it takes the escape sequences
  // of a terminal.
  bool output_is_console_ = false;
  bool terminal_sequences_ = false;
  // Standard output not yet written when it is not a device; allocated once.
  std::unique_ptr<char[]> pending_;
  size_t pending_used_ = 0;
};

}  // namespace orbcull::platform
