// Files and names of the Win32 platform; its console, keyboard and clock
// are in win32_console.cpp, its names in win32_names.cpp.
#include "platform/win32_platform.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "platform/buffered_file.h"
#include "platform/name_match.h"
#include "platform/packed_date_time.h"

namespace orbcull::platform {

namespace {

// Every file is opened so that others may read, write, rename and delete
// it meanwhile, as on POSIX: a second run reaches its lock test instead of
// failing to open the database, and a name that is open can still go.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The error OpenStream leaves for a directory, which Windows itself
// reports as access denied (ERROR_DIRECTORY_NOT_SUPPORTED, which the
// mingw headers lack).
constexpr DWORD kIsADirectory = 336;

HANDLE AsHandle(NativeFile file) {
  return reinterpret_cast<HANDLE>(file);
}

// Which file a handle reaches: its volume and its number there.
struct FileIdentity {
  uint64_t volume = 0;
  uint8_t id[16] = {};
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && std::memcmp(a.id, b.id, sizeof a.id) == 0;
  }
};

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
  FileIdentity identity;
  FILE_ID_INFO id_info;
  // The 128-bit number where the system has one (ReFS needs it), else the
  // 64-bit one.
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id_info, sizeof id_info)) {
    identity.volume = id_info.VolumeSerialNumber;
    static_assert(sizeof identity.id == sizeof id_info.FileId.Identifier);
    std::memcpy(identity.id, id_info.FileId.Identifier, sizeof identity.id);
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  identity.volume = info.dwVolumeSerialNumber;
  const uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  std::memcpy(identity.id, &index, sizeof index);
  return identity;
}

// What the tool needs to know of an open file, from the two queries that
// cost no more than a system call (the older call that gives it all also
// looks up the volume's serial number, which under wine reads the table of
// mounts each time).
struct FileFacts {
  DWORD attributes = 0;
  uint64_t last_write = 0;  // in 100-nanosecond ticks
  DWORD links = 0;
  bool directory = false;
};

std::optional<FileFacts> FactsOf(HANDLE handle) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                    sizeof standard)) {
    return std::nullopt;
  }
  FileFacts facts;
  facts.attributes = basic.FileAttributes;
  facts.last_write = static_cast<uint64_t>(basic.LastWriteTime.QuadPart);
  facts.links = standard.NumberOfLinks;
  facts.directory =
      standard.Directory != 0 || (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return facts;
}

// A regular file on a disk, not a device, pipe or directory.
bool IsRegularFile(HANDLE handle, const FileFacts& facts) {
  return GetFileType(handle) == FILE_TYPE_DISK && !facts.directory;
}

bool IsReadOnly(const FileFacts& facts) {
  return (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The file's number on its volume, cheaply; files of one number are told
// apart by their whole identity only when it comes to that.
std::optional<uint64_t> IndexOf(HANDLE handle) {
  struct {
    LARGE_INTEGER index;
  } internal;
  IO_STATUS_BLOCK status;
  constexpr auto kInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
  if (NtQueryInformationFile(handle, &status, &internal, sizeof internal,
                             kInternalInformation) != 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(internal.index.QuadPart);
}

uint64_t TicksOf(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(uint64_t ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

void AppendHex(std::wstring& text, uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    text += L"0123456789abcdef"[(value >> shift) & 15];
  }
}

// The name of the lock of the directory open as `directory`: its volume
// and file number where the file system gives both, else (some network
// file systems, and wine for file systems it cannot name) its full path as
// the system resolves it, without regard to case. Two directories that end
// up with one name only stop each other; one directory always gets one.
std::optional<std::wstring> LockName(HANDLE directory) {
  const std::optional<FileIdentity> identity = IdentityOf(directory);
  if (!identity) return std::nullopt;
  const bool numbered = identity->volume != 0 &&
                        std::any_of(std::begin(identity->id), std::end(identity->id),
                                    [](uint8_t byte) { return byte != 0; });
  std::wstring name = L"Global\\orbcull-";
  if (numbered) {
    AppendHex(name, identity->volume, 16);
    name += L'-';
    for (const uint8_t byte : identity->id) AppendHex(name, byte, 2);
    return name;
  }
  const DWORD needed =
      GetFinalPathNameByHandleW(directory, nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return std::nullopt;
  std::wstring path(needed, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(directory, path.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return std::nullopt;
  path.resize(length);
  CharUpperBuffW(path.data(), length);
  // FNV-1a over the path's UTF-16 units: a mutex name has a length limit.
  uint64_t hash = 0xCBF29CE484222325u;
  for (const wchar_t unit : path) {
    hash = (hash ^ static_cast<uint16_t>(unit)) * 0x100000001B3u;
  }
  name += L"path-";
  AppendHex(name, hash, 16);
  return name;
}

}  // namespace

bool WriteAt(NativeFile file, const uint8_t* data, size_t count, int64_t offset) {
  while (count > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD written = 0;
    if (!WriteFile(AsHandle(file), data, chunk, &written, &at) || written == 0) {
      return false;
    }
    data += written;
    count -= written;
    offset += written;
  }
  return true;
}

// Windows copies no range of one open file into another within the system:
// the copy goes the plain way, through the run.
int64_t CopyNative(NativeFile, int64_t, NativeFile, int64_t, size_t) {
  return 0;
}

int64_t ReadAt(NativeFile file, uint8_t* data, size_t count, int64_t offset) {
  size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    // A pipe takes no offset: an input stream is read in order.
    if (!ReadFile(AsHandle(file), data + done, chunk, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
    offset += got;
  }
  return static_cast<int64_t>(done);
}

// --- Open files ---------------------------------------------------------------

Win32Platform::Win32Platform() {
  StartConsole();
}

Win32Platform::~Win32Platform() {
  files_.CloseAll();
  if (held_directory_ != nullptr) CloseHandle(held_directory_);
  EndConsole();
}

bool Win32Platform::IsOpen(void* handle) const {
  const std::optional<uint64_t> index = IndexOf(handle);
  if (!index) return true;  // cannot tell: take no chance
  for (const auto& file : files_.slots) {
    if (!file->IsOpen()) continue;
    if (!file->number) return true;
    if (file->number->number != *index) continue;
    // The same number: the same file unless their volumes differ.
    const std::optional<FileIdentity> open_identity =
        IdentityOf(AsHandle(file->io.native));
    const std::optional<FileIdentity> identity = IdentityOf(handle);
    if (!open_identity || !identity || *open_identity == *identity) return true;
  }
  return false;
}

std::optional<File> Win32Platform::AdoptFile(void* handle, bool writable,
                                             std::optional<uint64_t> last_write) {
  // The file's number alone: the volume is looked up only when two match.
  std::optional<FileNumber> number;
  if (const std::optional<uint64_t> index = IndexOf(handle))
    number = FileNumber{0, *index};
  std::optional<int64_t> modified;
  if (last_write) modified = static_cast<int64_t>(*last_write);
  return files_.Adopt(reinterpret_cast<NativeFile>(handle), writable, number, modified);
}

std::optional<File> Win32Platform::Open(std::string_view name, Access access) {
  const std::optional<std::wstring> wide = WideName(name);
  if (!wide) return std::nullopt;
  const bool writable = access == Access::kReadWrite;
  // A file opened for reading may still be stamped; where the right to
  // change its attributes is refused, it is opened for reading alone.
  HANDLE handle = CreateFileW(
      wide->c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : FILE_WRITE_ATTRIBUTES),
      kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && !writable &&
      GetLastError() == ERROR_ACCESS_DENIED) {
    handle = CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  // The read-only attribute is tested here too: a system that lets an
  // administrator write such a file anyway must not let the run do it.
  const std::optional<FileFacts> facts = FactsOf(handle);
  if (!facts || !IsRegularFile(handle, *facts) || (writable && IsReadOnly(*facts))) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return AdoptFile(handle, writable, facts->last_write);
}

std::optional<File> Win32Platform::OpenToWriteOver(std::string_view name) {
  const std::optional<std::wstring> wide = WideName(name);
  if (!wide) return std::nullopt;
  // The entry itself, a link rather than what it points to.
  HANDLE handle = CreateFileW(
      wide->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileFacts> facts = FactsOf(handle);
  if (!facts || !IsRegularFile(handle, *facts) || IsReadOnly(*facts) ||
      (facts->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || facts->links > 1 ||
      IsOpen(handle)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return AdoptFile(handle, true, facts->last_write);
}

std::optional<File> Win32Platform::OpenStream(std::string_view path) {
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A directory refuses the open as access denied; say what it is.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    const bool directory = error == ERROR_ACCESS_DENIED &&
                           attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    SetLastError(directory ? kIsADirectory : error);
    return std::nullopt;
  }
  return AdoptFile(handle, false, std::nullopt);
}

Failure FailureOfError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return Failure{"No such file or directory", true};
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Failure{"Permission denied", false};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Failure{"Device or resource busy", false};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Failure{"No space left on device", false};
    case ERROR_DIRECTORY:
      return Failure{"Not a directory", false};
    case kIsADirectory:
      return Failure{"Is a directory", false};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Failure{"File exists", false};
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return Failure{"Invalid argument", false};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Failure{"Cannot allocate memory", false};
    case ERROR_BROKEN_PIPE:
      return Failure{"Broken pipe", false};
    default:
      return Failure{"Input/output error (Windows error " + std::to_string(error) + ")",
                     false};
  }
}

Failure Win32Platform::LastFailure() {
  return FailureOfError(GetLastError());
}

void Win32Platform::RemoveOnInterrupt(std::string_view name) {
  const std::optional<std::wstring> wide =
      name.empty() ? std::optional<std::wstring>(std::wstring()) : WideName(name);
  SetInterruptRemoval(wide ? *wide : std::wstring());
}

std::optional<File> Win32Platform::Create(std::string_view name,
                                          const CreateOptions& options) {
  const std::optional<std::wstring> wide = WideName(name);
  if (!wide) return std::nullopt;
  // Windows keeps no permission bits to carry over: access to a new file
  // is what its directory gives every file made there.
  if (options.permissions_of && files_.Find(*options.permissions_of) == nullptr) {
    return std::nullopt;
  }
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  HANDLE handle = CreateFileW(wide->c_str(), kAccess, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return AdoptFile(handle, true, std::nullopt);
  const DWORD error = GetLastError();
  if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ||
      options.existing == Existing::kFail) {
    return std::nullopt;
  }
  // What stands in the name's place, a link itself rather than what it
  // points to. A directory or a read-only file there makes the create fail.
  handle = CreateFileW(wide->c_str(), kAccess | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileFacts> facts = FactsOf(handle);
  if (!facts || !IsRegularFile(handle, *facts) || IsReadOnly(*facts)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  const bool link = (facts->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (link || facts->links > 1 || options.existing == Existing::kReplace) {
    // The name goes, never what it points to or shares its bytes with: the
    // entry deleted is the one just looked at.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    const bool deleted = SetFileInformationByHandle(handle, FileDispositionInfo,
                                                    &disposition, sizeof disposition);
    CloseHandle(handle);
    if (!deleted) return std::nullopt;
    handle = CreateFileW(wide->c_str(), kAccess, kShareAll, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return AdoptFile(handle, true, std::nullopt);
  }
  // An existing file is emptied only once it is known to be a writable
  // regular file with no other name and not open already.
  FILE_END_OF_FILE_INFO end = {};
  if (IsOpen(handle) ||
      !SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return AdoptFile(handle, true, std::nullopt);
}

// --- The native calls of open files ---------------------------------------

std::optional<int64_t> NativeSize(NativeFile file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(file), &size)) return std::nullopt;
  return int64_t{size.QuadPart};
}

void StartWriteBackNative(NativeFile) {
  // Windows has no call that starts the write-out without waiting for it;
  // the system's own lazy writer goes on as ever.
}

bool CutNative(NativeFile file, int64_t length) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(AsHandle(file), FileEndOfFileInfo, &end,
                                    sizeof end) != 0;
}

bool SyncNative(NativeFile file) {
  return FlushFileBuffers(AsHandle(file)) != 0;
}

bool CloseNative(NativeFile file) {
  // What was written reaches the disk before the close reports success, so
  // that a file stamped after its close is whole (SyncWrittenFiles). A
  // handle that may not write has nothing to flush and is refused.
  const HANDLE handle = AsHandle(file);
  bool ok = FlushFileBuffers(handle) != 0 || GetLastError() == ERROR_ACCESS_DENIED;
  if (!CloseHandle(handle)) ok = false;
  return ok;
}

std::optional<int64_t> NativeModified(NativeFile file) {
  FILETIME written;
  if (!::GetFileTime(AsHandle(file), nullptr, nullptr, &written)) return std::nullopt;
  return static_cast<int64_t>(TicksOf(written));
}

std::optional<PackedDateTime> PackedModified(int64_t modified) {
  // The local time by the zone's rule for that date, not today's offset.
  const FILETIME written = FileTimeOf(static_cast<uint64_t>(modified));
  SYSTEMTIME universal;
  SYSTEMTIME local;
  if (!FileTimeToSystemTime(&written, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return std::nullopt;
  }
  return PackLocalTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                       local.wSecond);
}

namespace {

// The last-write time to set for a packed date and time read as local time
// by the zone's rule for that date; fields that name no real time carry
// over.
std::optional<FILETIME> WriteTimeOf(PackedDateTime stamp) {
  const FileDate fields = CarriedFields(stamp);
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(fields.year);
  local.wMonth = static_cast<WORD>(fields.month);
  local.wDay = static_cast<WORD>(fields.day);
  local.wHour = static_cast<WORD>(fields.hour);
  local.wMinute = static_cast<WORD>(fields.minute);
  local.wSecond = static_cast<WORD>(fields.second);
  SYSTEMTIME universal;
  FILETIME written;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) ||
      !SystemTimeToFileTime(&universal, &written)) {
    return std::nullopt;
  }
  return written;
}

}  // namespace

bool SetNativeModified(NativeFile file, PackedDateTime stamp) {
  const std::optional<FILETIME> written = WriteTimeOf(stamp);
  return written && ::SetFileTime(AsHandle(file), nullptr, nullptr, &*written);
}

bool Win32Platform::TakeOwnership(File file, File model, bool) {
  // No owner or permission bits to carry over: a new file has the access
  // its directory gives every file made there.
  return files_.Find(file) != nullptr && files_.Find(model) != nullptr;
}

bool Win32Platform::SameFile(File file, std::string_view name) {
  const OpenFile* open = files_.Find(file);
  const std::optional<std::wstring> wide = WideName(name);
  if (open == nullptr || !wide) return false;
  // The entry itself, not what a link in its place points to.
  const HANDLE named =
      CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const std::optional<FileFacts> facts = FactsOf(named);
  const std::optional<FileIdentity> identity = IdentityOf(named);
  CloseHandle(named);
  const std::optional<FileIdentity> opened = IdentityOf(AsHandle(open->io.native));
  return facts && identity && opened && !facts->directory &&
         (facts->attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && *identity == *opened;
}

bool Win32Platform::SetFileTimeByName(std::string_view name, PackedDateTime stamp) {
  const std::optional<std::wstring> wide = WideName(name);
  const std::optional<FILETIME> written = WriteTimeOf(stamp);
  if (!wide || !written) return false;
  // Windows sets a time through a handle only: one that may change the
  // attributes and nothing else, of the name's own entry (a link itself,
  // never what it points to).
  HANDLE handle =
      CreateFileW(wide->c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::optional<FileFacts> facts = FactsOf(handle);
  const bool set =
      facts && !facts->directory && ::SetFileTime(handle, nullptr, nullptr, &*written);
  return CloseHandle(handle) && set;
}

// --- Names in a directory -----------------------------------------------------

bool Win32Platform::Delete(std::string_view name) {
  const std::optional<std::wstring> wide = WideName(name);
  if (!wide) return false;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                     FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  return DeleteFileW(wide->c_str()) != 0;
}

bool Win32Platform::Rename(std::string_view from, std::string_view to) {
  const std::optional<std::wstring> wide_from = WideName(from);
  const std::optional<std::wstring> wide_to = WideName(to);
  return wide_from && wide_to &&
         MoveFileExW(wide_from->c_str(), wide_to->c_str(), 0) != 0;
}

bool Win32Platform::Replace(std::string_view from, std::string_view to) {
  const std::optional<std::wstring> wide_from = WideName(from);
  const std::optional<std::wstring> wide_to = WideName(to);
  // Written through, so that the new entry is on the disk when the call
  // returns: the directory needs no sync of its own.
  return wide_from && wide_to &&
         MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

LinkOutcome Win32Platform::Link(std::string_view existing, std::string_view new_name) {
  const std::optional<std::wstring> wide_existing = WideName(existing);
  const std::optional<std::wstring> wide_new = WideName(new_name);
  if (!wide_existing || !wide_new) return LinkOutcome::kFailed;
  // A file that another program holds open without sharing its deletion
  // can neither be replaced nor lose a name: a second name made now would
  // outlive the refused swap as one backup too many.
  HANDLE probe = CreateFileW(wide_existing->c_str(), DELETE, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) return LinkOutcome::kFailed;
  } else {
    CloseHandle(probe);
  }
  if (CreateHardLinkW(wide_new->c_str(), wide_existing->c_str(), nullptr)) {
    return LinkOutcome::kLinked;
  }
  switch (GetLastError()) {
    // The new name is taken, or the database is gone: a copy would fail
    // alike.
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return LinkOutcome::kFailed;
    // FAT and exFAT answer that they cannot, network file systems in ways
    // of their own, NTFS stops at 1023 names: a copy does instead.
    default:
      return LinkOutcome::kUnsupported;
  }
}

bool Win32Platform::Exists(std::string_view name) {
  // A name without wildcards is looked up alone, and matched by its long
  // name.
  const std::string_view base = SplitFullName(name).last;
  return !base.empty() && !HasWildcard(base) && !FindMatches(name).empty();
}

std::vector<std::string> Win32Platform::FindMatches(std::string_view pattern) {
  std::vector<std::string> matches;
  const SplitName split = SplitFullName(pattern);
  const std::string_view directory = split.directory;
  const std::string_view wildcard = split.last;
  // Every entry, matched here by its long name: the system's own matching
  // would also match the short names it keeps beside them. A name without
  // wildcards is looked up alone, and still matched by its long name.
  const bool one_name = !HasWildcard(wildcard);
  const std::optional<std::wstring> search =
      WideName(std::string(directory) + (one_name ? std::string(wildcard) : "*"));
  if (!search) return matches;
  WIN32_FIND_DATAW entry;
  HANDLE listing =
      FindFirstFileExW(search->c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing == INVALID_HANDLE_VALUE) return matches;
  // Hidden and system files and directories never match, as in the
  // system's own search for plain files.
  constexpr DWORD kNeverMatch = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
  do {
    if ((entry.dwFileAttributes & kNeverMatch) != 0) continue;
    const std::string name = NarrowText(entry.cFileName);
    if (MatchesWildcard(wildcard, name)) matches.push_back(name);
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return matches;
}

SyncOutcome Win32Platform::SyncDirectory(std::string_view) {
  // The replacing rename is written through; the other entries go with it.
  return SyncOutcome::kSynced;
}

bool Win32Platform::SyncWrittenFiles(std::string_view) {
  // A user cannot flush a whole volume: each written file was flushed to
  // the disk as it closed, and a failed flush failed its close.
  return true;
}

namespace {

// Opens the directory to lock: held without delete sharing, so that it
// cannot be renamed or moved under the run and every name the run forms
// from its path stays in it (`held`); where another program holds it with
// delete access already, opened unheld, as before. (A handle that may only
// read attributes takes no part in sharing: listing access makes it
// count.) INVALID_HANDLE_VALUE, with the error set, for none or a file.
HANDLE OpenDirectoryToLock(const std::wstring& wide, bool& held) {
  HANDLE handle = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  held = handle != INVALID_HANDLE_VALUE;
  if (!held) {
    handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // A file's name with a separator after it is no valid name to the
    // system: say what it is, a file where a directory should be.
    if (GetLastError() == ERROR_INVALID_NAME) {
      std::wstring bare = wide;
      while (!bare.empty() && (bare.back() == L'\\' || bare.back() == L'/'))
        bare.pop_back();
      const DWORD attributes = GetFileAttributesW(bare.c_str());
      SetLastError(attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
                       ? ERROR_DIRECTORY
                       : ERROR_INVALID_NAME);
    }
    return INVALID_HANDLE_VALUE;
  }
  // Backup semantics open a file as well: a file is no directory to lock.
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Takes the mutex of the machine that the lock of a directory is; its
// handle stays open, and the mutex owned, until the process ends.
LockOutcome TakeLockMutex(const std::wstring& name) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    // Another user's run made it and keeps it to itself, or this session
    // may not make objects for the whole machine: then one of its own.
    mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (mutex == nullptr) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return LockOutcome::kHeldElsewhere;
      mutex = CreateMutexW(nullptr, FALSE, (L"Local" + name.substr(6)).c_str());
    }
  }
  if (mutex == nullptr) return LockOutcome::kFailed;
  switch (WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // a run that died without a word
      return LockOutcome::kLocked;
    case WAIT_TIMEOUT:
      CloseHandle(mutex);
      return LockOutcome::kHeldElsewhere;
    default:
      CloseHandle(mutex);
      return LockOutcome::kFailed;
  }
}

}  // namespace

LockOutcome Win32Platform::LockDirectory(std::string_view directory) {
  // Windows has no lock on a directory: the lock is a mutex of the machine
  // named after the directory's identity (its volume and file number), so
  // that every spelling of the directory, its short name and a mapped
  // drive included, meets the same one. The system releases it when the
  // process ends, however it ends, and it leaves no file behind.
  const std::optional<std::wstring> wide =
      WideName(directory.empty() ? std::string_view(".") : directory);
  if (!wide) return LockOutcome::kFailed;
  bool held = false;
  HANDLE handle = OpenDirectoryToLock(*wide, held);
  if (handle == INVALID_HANDLE_VALUE) return LockOutcome::kFailed;
  const std::optional<std::wstring> name = LockName(handle);
  if (held) {
    if (held_directory_ != nullptr) CloseHandle(held_directory_);
    held_directory_ = handle;
  } else {
    CloseHandle(handle);
  }
  if (!name) return LockOutcome::kFailed;
  return TakeLockMutex(*name);
}

}  // namespace orbcull::platform
