// The console, the keyboard, the break keys and the clock of the Win32
// platform.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "platform/buffered_file.h"
#include "platform/win32_platform.h"

namespace orbcull::platform {

namespace {

// Bytes handed to the console per call: old consoles refuse large writes.
constexpr DWORD kConsoleChunk = 16 * 1024;

// Writes to a standard handle; errors are dropped, as there is nowhere to
// report them.
void WriteHandle(HANDLE handle, const char* data, size_t count) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (count > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, kConsoleChunk));
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    count -= written;
  }
}

// --- Console state shared with the control handler -----------------------

// The output mode the console had before the platform turned on terminal
// sequences, and whether it is currently changed; the control handler puts
// it back. Written before the handler can see it changed.
DWORD g_saved_output_mode = 0;
volatile LONG g_output_mode_changed = 0;
// Standard output is a character device: the break key's line break goes
// there.
volatile LONG g_output_is_device = 0;

void RestoreConsole() {
  if (InterlockedExchange(&g_output_mode_changed, 0) != 0) {
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), g_saved_output_mode);
  }
}

BOOL WINAPI OnControl(DWORD event) {
  RestoreConsole();
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // Closing the window, logging off, shutting down: the system's own
    // handling ends the process.
    return FALSE;
  }
  // The shell's prompt starts on a line of its own.
  if (g_output_is_device != 0) WriteHandle(GetStdHandle(STD_OUTPUT_HANDLE), "\r\n", 2);
  // At once: no buffered output, no clean-up, as the break key did.
  TerminateProcess(GetCurrentProcess(), 255);
  return TRUE;
}

// The file an interrupt deletes: set while the run's new database exists
// and has not been swapped in; the handler reads the name only once the
// flag says it is whole.
volatile LONG g_removal_set = 0;
wchar_t g_removal_name[32768];

BOOL WINAPI OnInterrupt(DWORD event) {
  RestoreConsole();
  // A signal's number, as a POSIX shell reports it: SIGINT 2, SIGHUP 1,
  // SIGTERM 15.
  UINT signal_number = 2;
  if (event == CTRL_CLOSE_EVENT) signal_number = 1;
  if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) signal_number = 15;
  // The new database is open with delete sharing: it goes as the process
  // ends and its handle closes.
  if (InterlockedCompareExchange(&g_removal_set, 0, 0) != 0) DeleteFileW(g_removal_name);
  TerminateProcess(GetCurrentProcess(), 128 + signal_number);
  return TRUE;
}

// Keys that give no key press of their own: they only change the next one.
bool IsModifierKey(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// One key press from a console: its character in the console's input code
// page, or 0 for a key that gives none.
KeyPress ReadConsoleKey(HANDLE input) {
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got)) return KeyPress{};
    if (got == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
      continue;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (IsModifierKey(key.wVirtualKeyCode)) continue;
    const wchar_t character = key.uChar.UnicodeChar;
    if (character == 0) return KeyPress{KeyPress::Kind::kExtended, 0};
    char bytes[8];
    const int length = WideCharToMultiByte(GetConsoleCP(), 0, &character, 1, bytes,
                                           sizeof bytes, nullptr, nullptr);
    const uint8_t first = length > 0 ? static_cast<uint8_t>(bytes[0]) : 0;
    // The codes that open a two-code key on the original console stand for
    // a key without a character, so that nothing of it is left behind.
    if (first == 0 || first == 0xE0) return KeyPress{KeyPress::Kind::kExtended, 0};
    return KeyPress{KeyPress::Kind::kCharacter, first};
  }
}

// Clears the console's screen buffer with the console functions, as the
// erase-display sequence does; the cursor stays.
void ClearConsole(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  const DWORD cells =
      static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD origin = {0, 0};
  DWORD done = 0;
  FillConsoleOutputCharacterA(output, ' ', cells, origin, &done);
  FillConsoleOutputAttribute(output, info.wAttributes, cells, origin, &done);
}

}  // namespace

// --- Process set-up -------------------------------------------------------

void PrepareWin32Process() {
  // No dialog box about a drive without a disk: the open fails instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void InstallInterruptHandler() {
  // Added last, called first: the break key's handler is not reached.
  SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

void SetInterruptRemoval(const std::wstring& name) {
  InterlockedExchange(&g_removal_set, 0);
  if (name.empty() || name.size() >= std::size(g_removal_name)) return;
  std::memcpy(g_removal_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  InterlockedExchange(&g_removal_set, 1);
}

// --- The platform's console ---------------------------------------------------

void Win32Platform::StartConsole() {
  output_handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
  const bool device = output_handle_ != nullptr &&
                      output_handle_ != INVALID_HANDLE_VALUE &&
                      GetFileType(output_handle_) == FILE_TYPE_CHAR;
  g_output_is_device = device ? 1 : 0;
  DWORD mode = 0;
  if (device) {
    output_kind_ = GetConsoleMode(output_handle_, &mode) ? StandardOutput::kTerminal
                                                         : StandardOutput::kDevice;
  }
  if (output_kind_ == StandardOutput::kTerminal) {
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
      terminal_sequences_ = true;
    } else {
      // Terminal sequences for the clear sequence, for this run only; noted
      // as changed first, so that a break key always finds the mode to
      // restore.
      g_saved_output_mode = mode;
      InterlockedExchange(&g_output_mode_changed, 1);
      terminal_sequences_ =
          SetConsoleMode(output_handle_, mode | ENABLE_PROCESSED_OUTPUT |
                                             ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
      if (!terminal_sequences_) InterlockedExchange(&g_output_mode_changed, 0);
    }
  }
}

void Win32Platform::EndConsole() {
  FlushOutput();
  RestoreConsole();
}

void Win32Platform::WriteDevice(std::string_view text) {
  if (output_kind_ != StandardOutput::kTerminal || terminal_sequences_) {
    WriteHandle(output_handle_, text.data(), text.size());
    return;
  }
  // A console without terminal sequences: the erase display and cursor
  // home of the clear sequence done by hand, every other byte as it is.
  constexpr std::string_view kErase = "\x1B[2J";
  constexpr std::string_view kHome = "\x1B[H";
  size_t start = 0;
  size_t at = 0;
  while ((at = text.find('\x1B', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    const bool erase = rest.substr(0, kErase.size()) == kErase;
    const bool home = rest.substr(0, kHome.size()) == kHome;
    if (!erase && !home) {
      ++at;
      continue;
    }
    WriteHandle(output_handle_, text.data() + start, at - start);
    if (erase) {
      ClearConsole(output_handle_);
      at += kErase.size();
    } else {
      SetConsoleCursorPosition(output_handle_, COORD{0, 0});
      at += kHome.size();
    }
    start = at;
  }
  WriteHandle(output_handle_, text.data() + start, text.size() - start);
}

void Win32Platform::WriteOutput(std::string_view text) {
  // A device that is no console (NUL) cannot show when its bytes arrive: it
  // is written in pieces, as a file is.
  if (output_kind_ == StandardOutput::kTerminal) {
    WriteDevice(text);
    return;
  }
  output_buffer_.Append(text, [this](std::string_view out) {
    WriteHandle(output_handle_, out.data(), out.size());
  });
}

void Win32Platform::FlushOutput() {
  output_buffer_.Flush([this](std::string_view out) {
    WriteHandle(output_handle_, out.data(), out.size());
  });
}

KeyPress Win32Platform::ReadKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return KeyPress{};
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) return ReadConsoleKey(input);
  // Redirected input: one byte, or the end of the input.
  uint8_t byte = 0;
  DWORD got = 0;
  if (!ReadFile(input, &byte, 1, &got, nullptr) || got != 1) return KeyPress{};
  return KeyPress{KeyPress::Kind::kCharacter, byte};
}

// --- Standard input and error -------------------------------------------------

int64_t Win32Platform::ReadInput(void* buffer, size_t count) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
  DWORD got = 0;
  if (ReadFile(input, buffer, asked, &got, nullptr)) return got;
  // A pipe whose writer has closed it has ended, as on POSIX.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void Win32Platform::WriteError(std::string_view text) {
  WriteHandle(GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
}

// --- Clock ----------------------------------------------------------------------

LocalDate Win32Platform::Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalDate{now.wYear, now.wMonth, now.wDay};
}

}  // namespace orbcull::platform
