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

#include "platform/open_files.h"
#include "platform/output_buffer.h"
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

// --- The console and the process (win32_console.cpp) -----------------------

// Makes the break keys (Ctrl-C, Ctrl-Break) end the process at once with
// exit code 255, after restoring the console mode the platform changed;
// output still buffered is dropped and no file is cleaned up. Closing the
// console window, logging off and shutting down restore the mode too and
// then end the process as they would have. Also keeps the system from
// asking about a drive without a disk, which would stop the run on a box.
void PrepareWin32Process();

// Makes Ctrl-C and Ctrl-Break end the process as SIGINT would (130),
// closing the console as SIGHUP (129) and a log-off or shut-down as SIGTERM
// (143), after deleting the file SetInterruptRemoval names.
void InstallInterruptHandler();

// The file an interrupt deletes, as the handler finds it; empty for none.
void SetInterruptRemoval(const std::wstring& name);

// The reason of a Win32 error in the words POSIX gives the same cause, so
// that messages read alike on both hosts; whether it is a missing name.
Failure FailureOfError(unsigned long error);

class Win32Platform final : public OpenFilesPlatform {
 public:
  Win32Platform();
  // Flushes and closes the files still open, flushes standard output and
  // gives the console back its mode.
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::optional<File> Open(std::string_view name, Access access) override;
  std::optional<File> OpenToWriteOver(std::string_view name) override;
  std::optional<File> OpenStream(std::string_view path) override;
  using Platform::Create;
  std::optional<File> Create(std::string_view name,
                             const CreateOptions& options) override;
  bool TakeOwnership(File file, File model, bool permission_bits) override;
  bool SameFile(File file, std::string_view name) override;
  bool SetFileTimeByName(std::string_view name, PackedDateTime stamp) override;

  bool Delete(std::string_view name) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Replace(std::string_view from, std::string_view to) override;
  LinkOutcome Link(std::string_view existing, std::string_view new_name) override;
  bool Exists(std::string_view name) override;
  std::vector<std::string> FindMatches(std::string_view pattern) override;
  SyncOutcome SyncDirectory(std::string_view directory) override;
  bool SyncWrittenFiles(std::string_view directory) override;
  LockOutcome LockDirectory(std::string_view directory) override;

  StandardOutput OutputKind() override { return output_kind_; }
  void WriteOutput(std::string_view text) override;
  void FlushOutput() override;
  KeyPress ReadKey() override;
  int64_t ReadInput(void* buffer, size_t count) override;
  void WriteError(std::string_view text) override;

  LocalDate Today() override;

  // GetLastError's cause in POSIX's words.
  Failure LastFailure() override;
  void RemoveOnInterrupt(std::string_view name) override;

 private:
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

  // The locked directory, opened without delete sharing so that nobody can
  // rename or move it while the run is in it; null when not held.
  void* held_directory_ = nullptr;
  // Standard output's handle; a console window is kTerminal, and
  // `terminal_sequences_` when it takes the escape sequences of a terminal.
  void* output_handle_ = nullptr;
  StandardOutput output_kind_ = StandardOutput::kFile;
  bool terminal_sequences_ = false;
  // Standard output not yet written when it is not a console.
  OutputBuffer output_buffer_;
};

}  // namespace orbcull::platform
