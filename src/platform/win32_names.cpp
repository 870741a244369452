// Names of the Win32 platform: UTF-8 inside the tool, UTF-16 for the wide
// calls, and the long form for full names past MAX_PATH.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <climits>

#include "platform/win32_platform.h"

namespace orbcull::platform {

std::optional<std::wstring> WideText(std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int wide_length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide_length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                          wide_length) != wide_length) {
    return std::nullopt;
  }
  return wide;
}

std::string NarrowText(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::string();
  const int length = static_cast<int>(text.size());
  const int narrow_length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (narrow_length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(narrow_length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), narrow_length,
                      nullptr, nullptr);
  return narrow;
}

std::optional<std::wstring> WideName(std::string_view name) {
  std::optional<std::wstring> wide = WideText(name);
  if (!wide) return std::nullopt;
  // A name already in a form the system takes as it stands.
  if (wide->rfind(L"\\\\?\\", 0) == 0 || wide->rfind(L"\\\\.\\", 0) == 0) return wide;
  // The limit holds for the full path that the system makes of the name,
  // so a short name relative to a deep directory can cross it too.
  const DWORD needed = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;  // the call itself will fail alike
  if (needed <= MAX_PATH) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::vector<std::string> SplitCommandLine(const wchar_t* command_line) {
  std::vector<std::string> arguments;
  // An empty command line would give the program's own path as its only
  // word; the program name is dropped anyway.
  if (command_line == nullptr || *command_line == L'\0') return arguments;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(command_line, &count);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(NarrowText(words[i]));
  LocalFree(words);
  return arguments;
}

}  // namespace orbcull::platform
