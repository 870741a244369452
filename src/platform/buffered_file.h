// The user-space buffer of an open file on a real host: a sequential reader
// reads ahead a whole buffer, and small writes are collected before they go
// out, so that a run over a million records costs few system calls. Shared
// by every host platform; each host's file set gives the two positional
// calls below for its own kind of handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orbcull::platform {

// A host's file handle as a number: a descriptor, or a Windows HANDLE.
using NativeFile = intptr_t;
// No handle: -1 is no descriptor, and INVALID_HANDLE_VALUE on Windows.
constexpr NativeFile kNoNativeFile = -1;

// Reads at `offset` until `count` bytes or the end of the file; the bytes
// read, or -1. Defined by the host's file set.
int64_t ReadAt(NativeFile file, uint8_t* data, size_t count, int64_t offset);
// Writes all `count` bytes at `offset`; false when any could not be written.
// Defined by the host's file set.
bool WriteAt(NativeFile file, const uint8_t* data, size_t count, int64_t offset);

// Copies up to `count` bytes from `from` at `from_offset` to `to` at
// `to_offset` within the system, the bytes never passing through the run;
// the bytes copied, 0 where the host copies nothing this way (no such call,
// not between these files, or the end of `from`), or -1 when the copy
// failed. Defined by the host's file set.
int64_t CopyNative(NativeFile from, int64_t from_offset, NativeFile to, int64_t to_offset,
                   size_t count);

// Bytes read ahead for a sequential reader, and bytes collected before a
// write-out: a record is 138 bytes, so one system call serves about 470.
constexpr size_t kFileBufferSize = 64 * 1024;

struct BufferedFile {
  enum class Mode {
    kEmpty,    // the buffer holds nothing
    kReading,  // the buffer holds the file's bytes from buffer_start
    kWriting,  // the buffer holds bytes to be written at buffer_start
  };

  NativeFile native = kNoNativeFile;
  // A write-out failed: the file lacks data it was given, and every later
  // flush says so.
  bool failed = false;
  int64_t position = 0;
  // Where a read continuing the previous one starts.
  int64_t sequential = 0;
  Mode mode = Mode::kEmpty;
  int64_t buffer_start = 0;
  size_t buffer_length = 0;
  // Allocated at the first use and kept for the next file using this one.
  std::unique_ptr<uint8_t[]> buffer;
};

// Makes `file` the buffer of a freshly opened handle, at offset 0.
void StartBuffering(BufferedFile& file, NativeFile native);
// Writes out the collected bytes; false when this or an earlier write-out
// failed.
bool FlushWrites(BufferedFile& file);
// Positions at a byte offset from the start; false for a negative one or
// when collected bytes that had to go out first could not be written.
bool SeekBuffered(BufferedFile& file, int64_t offset);
// Reads up to `count` bytes at the position; the bytes moved or -1.
int64_t ReadBuffered(BufferedFile& file, void* buffer, size_t count);
// Writes `count` bytes at the position (collected or written out at once);
// the bytes taken or -1.
int64_t WriteBuffered(BufferedFile& file, const void* data, size_t count);
// Copies up to `count` bytes from `from`'s position to `to`'s, within the
// system where the host can, else through `to`'s buffer; both move on by
// the bytes copied. The bytes moved (0 at `from`'s end) or -1.
int64_t CopyBuffered(BufferedFile& from, BufferedFile& to, size_t count);
// The file's size when the host reports `host_size`: bytes still collected
// may reach past it.
int64_t BufferedSize(const BufferedFile& file, int64_t host_size);
// Drops what the buffer holds, as at a close.
void StopBuffering(BufferedFile& file);

}  // namespace orbcull::platform
