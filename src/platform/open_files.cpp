/*
 * Keeps a table of open files and carries out each call on a handle through that file's buffer and
 * the host's native calls. Adopt puts a native handle into a slot and gives out an id; later calls
 * turn the id back into its OpenFile with Find and fail when it returns null. Calls that cut,
 * sync, close or date a file flush its pending writes first. Writing to, copying into, cutting or
 * stamping a file drops its cached modification time, so that GetFileTime asks the system again.
 */
#include "platform/open_files.h"

namespace orbcull::platform {

namespace {

constexpr int32_t kSlotBits = 16;
constexpr int32_t kSlotMask = (1 << kSlotBits) - 1;
// Generations stay below 32768, so that shifted up by 16 bits they leave the sign bit clear and no
// id given out is negative.
constexpr uint32_t kGenerationLimit = 1u << 15;

}  // namespace

OpenFile* OpenFiles::Find(File file) {
  if (file.id < 0) return nullptr;
  const size_t slot = static_cast<size_t>(file.id & kSlotMask);
  const uint32_t generation = static_cast<uint32_t>(file.id >> kSlotBits);
  if (slot >= slots.size()) return nullptr;
  OpenFile* open_file = slots[slot].get();
  // A slot used again has a new generation: slot 2 gives id 65538 at generation 1 and 131074 at
  // generation 2, so the older id finds nothing.
  if (!open_file->IsOpen() || open_file->generation != generation) return nullptr;
  return open_file;
}

std::optional<File> OpenFiles::Adopt(NativeFile native, bool writable,
                                     std::optional<FileNumber> number,
                                     std::optional<int64_t> modified) {
  size_t slot = 0;
  while (slot < slots.size() && slots[slot]->IsOpen()) ++slot;
  // Slot 65535 is the last that fits in 16 bits; 65536 would run into the generation. The native
  // handle belongs to the table from the call on, so a refusal has to close it.
  if (slot > static_cast<size_t>(kSlotMask)) {
    CloseNative(native);
    return std::nullopt;
  }
  if (slot == slots.size()) slots.push_back(std::make_unique<OpenFile>());
  OpenFile& file = *slots[slot];
  // A new slot starts at 1, and 32767 is followed by 1 again.
  file.generation = file.generation + 1 < kGenerationLimit ? file.generation + 1 : 1;
  file.writable = writable;
  file.number = number;
  file.modified = modified;
  StartBuffering(file.io, native);
  return File{static_cast<int32_t>((file.generation << kSlotBits) | slot)};
}

void OpenFiles::CloseAll() {
  for (const std::unique_ptr<OpenFile>& file : slots) {
    if (!file->IsOpen()) continue;
    FlushWrites(file->io);
    CloseNative(file->io.native);
    StopBuffering(file->io);
  }
}

bool OpenFiles::Seek(File file, int64_t offset) {
  OpenFile* f = Find(file);
  return f != nullptr && SeekBuffered(f->io, offset);
}

int64_t OpenFiles::Read(File file, void* buffer, size_t count) {
  OpenFile* f = Find(file);
  if (f == nullptr) return -1;
  return ReadBuffered(f->io, buffer, count);
}

int64_t OpenFiles::Write(File file, const void* data, size_t count) {
  OpenFile* f = Find(file);
  if (f == nullptr || !f->writable || f->io.failed) return -1;
  f->modified.reset();  // the write-out will move the time
  return WriteBuffered(f->io, data, count);
}

int64_t OpenFiles::CopyRange(File from, File to, size_t count) {
  OpenFile* source = Find(from);
  OpenFile* target = Find(to);
  if (source == nullptr || target == nullptr || !target->writable || target->io.failed)
    return -1;
  target->modified.reset();  // the copy moves the time
  return CopyBuffered(source->io, target->io, count);
}

std::optional<int64_t> OpenFiles::Size(File file) {
  OpenFile* f = Find(file);
  if (f == nullptr) return std::nullopt;
  const std::optional<int64_t> size = NativeSize(f->io.native);
  if (!size) return std::nullopt;
  return BufferedSize(f->io, *size);
}

bool OpenFiles::CutToLength(File file, int64_t length) {
  OpenFile* f = Find(file);
  // Flushing first puts pending bytes into the size read below and keeps them from being written
  // past the cut later.
  if (f == nullptr || !f->writable || length < 0 || !FlushWrites(f->io)) return false;
  // Bytes read ahead may lie past the cut.
  f->io.mode = BufferedFile::Mode::kEmpty;
  f->io.buffer_length = 0;
  const std::optional<int64_t> size = NativeSize(f->io.native);
  if (!size) return false;
  // A text as long as the old one, as most are, costs no cut at all.
  if (*size <= length) return true;
  f->modified.reset();
  return CutNative(f->io.native, length);
}

bool OpenFiles::Flush(File file) {
  OpenFile* f = Find(file);
  return f != nullptr && FlushWrites(f->io);
}

bool OpenFiles::StartWriteBack(File file) {
  OpenFile* f = Find(file);
  if (f == nullptr || !FlushWrites(f->io)) return false;
  // The hint returns nothing, so true tells only that the flush succeeded.
  StartWriteBackNative(f->io.native);
  return true;
}

bool OpenFiles::Sync(File file) {
  OpenFile* f = Find(file);
  if (f == nullptr || !FlushWrites(f->io)) return false;
  if (!SyncNative(f->io.native)) {
    // The system may have dropped the data it could not write: the file
    // stays failed.
    f->io.failed = true;
    return false;
  }
  return true;
}

bool OpenFiles::Close(File file) {
  OpenFile* f = Find(file);
  if (f == nullptr) return false;
  // A failed flush does not stop the close: the handle must go either way, and the failure is kept
  // for the result.
  bool ok = FlushWrites(f->io);
  if (!CloseNative(f->io.native)) ok = false;
  StopBuffering(f->io);
  return ok;
}

std::optional<PackedDateTime> OpenFiles::GetFileTime(File file) {
  OpenFile* f = Find(file);
  // Bytes written out later would move the time.
  if (f == nullptr || !FlushWrites(f->io)) return std::nullopt;
  if (!f->modified) {
    f->modified = NativeModified(f->io.native);
    if (!f->modified) return std::nullopt;
  }
  return PackedModified(*f->modified);
}

bool OpenFiles::SetFileTime(File file, PackedDateTime stamp) {
  OpenFile* f = Find(file);
  // Pending bytes written out after the stamp would overwrite it.
  if (f == nullptr || !FlushWrites(f->io)) return false;
  // Dropped before the stamp is tried, so that the next GetFileTime reads what the system holds
  // even if the stamp fails.
  f->modified.reset();
  return SetNativeModified(f->io.native, stamp);
}

}  // namespace orbcull::platform
