// The open files of a real host: a table of handles, each a slot and a
// generation, and the calls on an open file that every host answers alike
// through its buffer (buffered_file.h). Each host's file set defines the
// few native calls declared below for its own kind of handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/buffered_file.h"
#include "platform/platform.h"

namespace orbcull::platform {

// --- Defined by the host's file set ---------------------------------------
// The file's size as the system knows it.
std::optional<int64_t> NativeSize(NativeFile file);
// Asks the system to begin writing what it holds of the file to the disk,
// without waiting; a hint, which leaves any failure for SyncNative to report.
void StartWriteBackNative(NativeFile file);
// Makes what the system holds of the file durable.
bool SyncNative(NativeFile file);
// Cuts the file to `length` bytes, which are fewer than it has.
bool CutNative(NativeFile file, int64_t length);
// Releases the handle; false when the system reported a failure.
bool CloseNative(NativeFile file);
// The file's modification time, in the host's own units.
std::optional<int64_t> NativeModified(NativeFile file);
// The packed local date and time of a modification time in the host's
// units; none for a year the packed form cannot hold.
std::optional<PackedDateTime> PackedModified(int64_t modified);
// Sets the modification time to a packed local date and time.
bool SetNativeModified(NativeFile file, PackedDateTime stamp);

// What the host knows of which file a handle reaches, so that no second
// name of an open file is ever truncated: a device and an inode on POSIX,
// a file number on a volume on Windows.
struct FileNumber {
  uint64_t device = 0;
  uint64_t number = 0;
  friend bool operator==(const FileNumber&, const FileNumber&) = default;
};

struct OpenFile {
  uint32_t generation = 0;
  bool writable = false;
  // Which file the handle reaches; none where the host would not say, or
  // for a file just created exclusively, which no other name reaches.
  std::optional<FileNumber> number;
  // The modification time the open found, while nothing done through this
  // handle has changed it: the date of an open file, as the directory
  // entry read at the open gives it.
  std::optional<int64_t> modified;
  // Its native handle is kNoNativeFile while the slot is free.
  BufferedFile io;

  bool IsOpen() const { return io.native != kNoNativeFile; }
};

struct OpenFiles {
  // A handle's id is its slot in the table plus a generation, so that a
  // handle kept after its Close does not reach the next file in that slot.
  std::vector<std::unique_ptr<OpenFile>> slots;

  // The open file of a handle; null for one that is closed or was never
  // given.
  OpenFile* Find(File file);
  // Takes a freshly opened native handle into a free slot; none, with the
  // handle closed, when every slot is taken.
  std::optional<File> Adopt(NativeFile native, bool writable,
                            std::optional<FileNumber> number,
                            std::optional<int64_t> modified);
  // Flushes and closes every file still open, as when the platform ends.
  void CloseAll();

  // The calls of the platform interface on an open file.
  bool Seek(File file, int64_t offset);
  int64_t Read(File file, void* buffer, size_t count);
  int64_t Write(File file, const void* data, size_t count);
  int64_t CopyRange(File from, File to, size_t count);
  std::optional<int64_t> Size(File file);
  bool CutToLength(File file, int64_t length);
  bool Flush(File file);
  bool StartWriteBack(File file);
  bool Sync(File file);
  bool Close(File file);
  std::optional<PackedDateTime> GetFileTime(File file);
  bool SetFileTime(File file, PackedDateTime stamp);
};

// The base of both real hosts: the calls on an open file go to the table,
// written once here; each host adds the calls on names, the console and
// the clock, and its own opens, which adopt their handles into `files_`.
class OpenFilesPlatform : public Platform {
 public:
  bool Seek(File file, int64_t offset) override { return files_.Seek(file, offset); }
  int64_t Read(File file, void* buffer, size_t count) override {
    return files_.Read(file, buffer, count);
  }
  int64_t Write(File file, const void* data, size_t count) override {
    return files_.Write(file, data, count);
  }
  int64_t CopyRange(File from, File to, size_t count) override {
    return files_.CopyRange(from, to, count);
  }
  std::optional<int64_t> Size(File file) override { return files_.Size(file); }
  bool CutToLength(File file, int64_t length) override {
    return files_.CutToLength(file, length);
  }
  bool Flush(File file) override { return files_.Flush(file); }
  bool StartWriteBack(File file) override { return files_.StartWriteBack(file); }
  bool Sync(File file) override { return files_.Sync(file); }
  bool Close(File file) override { return files_.Close(file); }
  std::optional<PackedDateTime> GetFileTime(File file) override {
    return files_.GetFileTime(file);
  }
  bool SetFileTime(File file, PackedDateTime stamp) override {
    return files_.SetFileTime(file, stamp);
  }

 protected:
  OpenFiles files_;
};

}  // namespace orbcull::platform
