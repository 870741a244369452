/*
 * Puts one buffer of 65536 bytes between callers and the host's positional calls, used for reading
 * ahead or for collecting writes but not both at once, as `mode` says. `position` is the caller's
 * offset and is kept here, so each host call gets its offset spelled out. Reads and copies first
 * push collected bytes out through FlushWrites, and writes and copies drop what the target read
 * ahead. A failed write-out sets `failed`, which makes later reads, writes and copies answer -1
 * until StartBuffering clears it.
 */
#include "platform/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orbcull::platform {

namespace {

uint8_t* Buffer(BufferedFile& file) {
  if (!file.buffer) file.buffer = std::make_unique<uint8_t[]>(kFileBufferSize);
  return file.buffer.get();
}

}  // namespace

// Writes nothing out: bytes still collected for an earlier handle are dropped. `position` and
// `sequential` both start at 0, so a first read at the start already counts as sequential.
void StartBuffering(BufferedFile& file, NativeFile native) {
  file.native = native;
  file.failed = false;
  file.position = 0;
  file.sequential = 0;
  file.mode = BufferedFile::Mode::kEmpty;
  file.buffer_start = 0;
  file.buffer_length = 0;
}

// Does not flush, so a caller that wants its collected bytes in the file calls FlushWrites first.
// `failed` stays readable afterwards.
void StopBuffering(BufferedFile& file) {
  file.native = kNoNativeFile;
  file.mode = BufferedFile::Mode::kEmpty;
  file.buffer_length = 0;
}

bool FlushWrites(BufferedFile& file) {
  if (file.mode == BufferedFile::Mode::kWriting) {
    if (file.buffer_length > 0 &&
        !WriteAt(file.native, file.buffer.get(), file.buffer_length, file.buffer_start)) {
      file.failed = true;
    }
    // The bytes are dropped even when the write failed; a later flush does not try them again but
    // still returns false through `failed`.
    file.mode = BufferedFile::Mode::kEmpty;
    file.buffer_length = 0;
  }
  return !file.failed;
}

bool SeekBuffered(BufferedFile& file, int64_t offset) {
  if (offset < 0) return false;
  // Collected bytes form one run that ends at `position`, so moving elsewhere must write them out
  // first. A seek to the current position keeps collecting.
  if (file.mode == BufferedFile::Mode::kWriting && offset != file.position &&
      !FlushWrites(file)) {
    return false;
  }
  file.position = offset;
  return true;
}

int64_t ReadBuffered(BufferedFile& file, void* buffer, size_t count) {
  if (!FlushWrites(file)) return -1;
  count = std::min<size_t>(count, std::numeric_limits<int32_t>::max());
  if (count == 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Advanced as a local copy, so a failed read leaves the file's position where it was, even if
  // some bytes already reached the caller.
  int64_t position = file.position;
  size_t done = 0;
  if (file.mode == BufferedFile::Mode::kReading && position >= file.buffer_start &&
      position - file.buffer_start < static_cast<int64_t>(file.buffer_length)) {
    const size_t offset = static_cast<size_t>(position - file.buffer_start);
    const size_t moved = std::min(count, file.buffer_length - offset);
    std::memcpy(out, file.buffer.get() + offset, moved);
    done = moved;
    position += static_cast<int64_t>(moved);
  }
  if (done < count) {
    const size_t wanted = count - done;
    // With 138-byte records, 474 fit in the first buffer (65412 bytes). The 475th takes the last
    // 124 bytes from it, so `done` is above 0 and the buffer is refilled at 65536 for the other
    // 14.
    const bool continues = done > 0 || position == file.sequential;
    if (continues && wanted < kFileBufferSize) {
      // A sequential reader: read ahead a whole buffer.
      const int64_t got = ReadAt(file.native, Buffer(file), kFileBufferSize, position);
      if (got < 0) {
        // The failed read may have overwritten part of the buffer, so its old range no longer
        // holds.
        file.mode = BufferedFile::Mode::kEmpty;
        return -1;
      }
      file.mode = BufferedFile::Mode::kReading;
      file.buffer_start = position;
      file.buffer_length = static_cast<size_t>(got);
      const size_t moved = std::min(wanted, file.buffer_length);
      std::memcpy(out + done, file.buffer.get(), moved);
      done += moved;
      position += static_cast<int64_t>(moved);
    } else {
      // A read elsewhere, or a large one: just what is asked, into place.
      const int64_t got = ReadAt(file.native, out + done, wanted, position);
      if (got < 0) return -1;
      done += static_cast<size_t>(got);
      position += got;
    }
  }
  file.position = position;
  file.sequential = position;
  return static_cast<int64_t>(done);
}

int64_t WriteBuffered(BufferedFile& file, const void* data, size_t count) {
  if (file.failed) return -1;
  count = std::min<size_t>(count, std::numeric_limits<int32_t>::max());
  if (count == 0) return 0;
  // Compared by subtraction, because adding `count` to the position could itself overflow.
  if (static_cast<int64_t>(count) > std::numeric_limits<int64_t>::max() - file.position) {
    return -1;
  }
  // The bytes ahead may change: what was read ahead is no longer sure.
  if (file.mode == BufferedFile::Mode::kReading) file.mode = BufferedFile::Mode::kEmpty;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // A large write skips the buffer only while nothing is collected; otherwise it goes through the
  // loop behind the earlier bytes.
  if (file.mode == BufferedFile::Mode::kEmpty && count >= kFileBufferSize) {
    if (!WriteAt(file.native, in, count, file.position)) {
      file.failed = true;
      return -1;
    }
    file.position += static_cast<int64_t>(count);
    return static_cast<int64_t>(count);
  }
  size_t left = count;
  while (left > 0) {
    if (file.mode != BufferedFile::Mode::kWriting) {
      Buffer(file);
      file.mode = BufferedFile::Mode::kWriting;
      file.buffer_start = file.position;
      file.buffer_length = 0;
    }
    // With 100 bytes collected, a write of 70000 moves 65436 to fill the buffer, flushes, and
    // collects the other 4564 at the new position.
    const size_t moved = std::min(left, kFileBufferSize - file.buffer_length);
    std::memcpy(file.buffer.get() + file.buffer_length, in, moved);
    file.buffer_length += moved;
    file.position += static_cast<int64_t>(moved);
    in += moved;
    left -= moved;
    // Flushing as soon as the buffer is full leaves room on every turn, so `moved` is never 0 and
    // the loop ends.
    if (file.buffer_length == kFileBufferSize && !FlushWrites(file)) return -1;
  }
  return static_cast<int64_t>(count);
}

int64_t CopyBuffered(BufferedFile& from, BufferedFile& to, size_t count) {
  if (to.failed || !FlushWrites(from) || !FlushWrites(to)) return -1;
  count = std::min<size_t>(count, std::numeric_limits<int32_t>::max());
  if (count == 0) return 0;
  if (static_cast<int64_t>(count) > std::numeric_limits<int64_t>::max() - to.position) {
    return -1;
  }
  // The bytes of `to` change under what it read ahead.
  if (to.mode == BufferedFile::Mode::kReading) to.mode = BufferedFile::Mode::kEmpty;
  int64_t copied = CopyNative(from.native, from.position, to.native, to.position, count);
  if (copied < 0) {
    // What reached `to` is not known: it lacks data it was given.
    to.failed = true;
    return -1;
  }
  // A 0 may also mean the end of `from`; the loop's first read then gives 0 and the result stays
  // 0.
  if (copied == 0) {
    // The plain way, a buffer at a time, until `count` or the end.
    uint8_t* buffer = Buffer(to);
    while (static_cast<size_t>(copied) < count) {
      const size_t want = std::min(kFileBufferSize, count - static_cast<size_t>(copied));
      const int64_t got = ReadAt(from.native, buffer, want, from.position + copied);
      if (got < 0) {
        if (copied == 0) return -1;
        break;  // the bytes copied so far stand; the next call reports it
      }
      if (got == 0) break;
      if (!WriteAt(to.native, buffer, static_cast<size_t>(got), to.position + copied)) {
        to.failed = true;
        return -1;
      }
      copied += got;
    }
  }
  from.position += copied;
  from.sequential = from.position;
  to.position += copied;
  return copied;
}

int64_t BufferedSize(const BufferedFile& file, int64_t host_size) {
  if (file.mode != BufferedFile::Mode::kWriting) return host_size;
  // With a host size of 1000, 200 bytes collected at 900 give 1100, and at 100 they give 1000.
  return std::max(host_size,
                  file.buffer_start + static_cast<int64_t>(file.buffer_length));
}

}  // namespace orbcull::platform
