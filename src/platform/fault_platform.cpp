/*
 * Wraps another platform and decides, before each file operation, whether it goes through, fails
 * or moves fewer bytes. Each operation asks Next for a verdict, forwards to target() if allowed,
 * and then calls Done, which counts it and may halt the machine. Open calls record the file's name
 * under its handle id, so that later calls on the handle can be matched to plans by name. Calls
 * stopped by a plan or a halt still count for their kind but, except for a planned close, not in
 * the total.
 */
#include "platform/fault_platform.h"

#include <algorithm>

namespace orbcull::platform {

// A kind not called yet has no entry and gives 0.
int64_t FaultPlatform::Calls(Operation operation) const {
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

// Listed in order of handle id, not of opening; a name opened twice appears twice.
std::vector<std::string> FaultPlatform::OpenFiles() const {
  std::vector<std::string> names;
  for (const auto& [id, file] : open_) names.push_back(file.name);
  return names;
}

namespace {

// Splits at either kind of slash, so "OUT/07530.SAT" gives "07530.SAT". A name that ends in a
// separator gives an empty component, which no named plan matches.
std::string_view LastComponent(std::string_view name) {
  const size_t separator = name.find_last_of("\\/");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

}  // namespace

// Two counts run side by side: `call` numbers all calls of the kind, `matched` only those a plan's
// name fits. With a plan for the 2nd write of A, the writes B, A, A fail at the third, recorded
// with `call` 3.
FaultPlatform::Verdict FaultPlatform::Next(Operation operation, std::string_view name,
                                           bool writable, size_t count, size_t* moved) {
  const int64_t call = ++calls_[operation];
  // Set before the halt check so that LastFailure also answers for calls a halted machine refuses.
  // Those calls advance no plan and are not listed in `injected_`.
  last_injected_ = true;
  if (halted_) return Verdict::kFail;
  const FaultPlan* hit = nullptr;
  // The loop goes on after a hit, because each plan must count its matching calls even when
  // another plan decides the outcome.
  for (Planned& planned : plans_) {
    const FaultPlan& plan = planned.plan;
    if (plan.operation != operation) continue;
    if (!plan.name.empty() && plan.name != LastComponent(name)) continue;
    const int64_t matched = ++planned.matched;
    const bool fails =
        plan.mode == FaultMode::kPersistent ? matched >= plan.k : matched == plan.k;
    if (fails && hit == nullptr) hit = &plan;
  }
  if (hit == nullptr) {
    last_injected_ = false;
    return Verdict::kPass;
  }
  injected_.push_back(InjectedFault{operation, call, std::string(name), writable});
  // A short transfer planned for an operation that moves no bytes becomes a plain failure.
  if (hit->mode != FaultMode::kShortTransfer || !MovesBytes(operation))
    return Verdict::kFail;
  // By default half is moved, rounded down: 9 bytes become 4, and 1 becomes 0. A plan for 37 bytes
  // moves 37 of 100, but all of 20.
  if (moved != nullptr) {
    *moved =
        hit->moved < 0 ? count / 2 : std::min(count, static_cast<size_t>(hit->moved));
  }
  return Verdict::kShort;
}

// A handle that is not in `open_` gets an empty name, so only plans without a name can match it.
FaultPlatform::Verdict FaultPlatform::Next(Operation operation, File file, size_t count,
                                           size_t* moved) {
  auto it = open_.find(file.id);
  if (it == open_.end()) {
    return Next(operation, std::string_view(), false, count, moved);
  }
  return Next(operation, it->second.name, it->second.writable, count, moved);
}

void FaultPlatform::Done() {
  // `total_` is at least 1 here, so the default of -1 never halts. With n = 3 the third operation
  // still returns its real result and the fourth fails.
  if (++total_ != halt_after_) return;
  // Runs while `halted_` is still false, so file operations the callback makes through this object
  // are not refused for the halt.
  if (halt_) halt_();
  halted_ = true;
}

// A failed open leaves no entry. The name is copied because the view may not outlive the call.
void FaultPlatform::Opened(std::optional<File> file, std::string_view name,
                           bool writable) {
  if (file) open_[file->id] = OpenFile{std::string(name), writable};
}

std::optional<File> FaultPlatform::Open(std::string_view name, Access access) {
  const bool writable = access == Access::kReadWrite;
  if (Next(Operation::kOpen, name, writable) != Verdict::kPass) return std::nullopt;
  const std::optional<File> file = target().Open(name, access);
  Opened(file, name, writable);
  Done();
  return file;
}

// Counted apart from Open, so a plan for kOpen does not touch it.
std::optional<File> FaultPlatform::OpenToWriteOver(std::string_view name) {
  if (Next(Operation::kOpenToWriteOver, name, true) != Verdict::kPass) {
    return std::nullopt;
  }
  const std::optional<File> file = target().OpenToWriteOver(name);
  Opened(file, name, true);
  Done();
  return file;
}

std::optional<File> FaultPlatform::OpenStream(std::string_view path) {
  if (Next(Operation::kOpen, path, false) != Verdict::kPass) return std::nullopt;
  const std::optional<File> file = target().OpenStream(path);
  Opened(file, path, false);
  Done();
  return file;
}

// Speaks for the latest counted call only, so ask before making another. After a short transfer it
// also gives the planned error, since `last_injected_` stays set.
Failure FaultPlatform::LastFailure() {
  if (last_injected_) return Failure{"Input/output error", false};
  return target().LastFailure();
}

std::optional<File> FaultPlatform::Create(std::string_view name,
                                          const CreateOptions& options) {
  if (Next(Operation::kCreate, name, true) != Verdict::kPass) return std::nullopt;
  const std::optional<File> file = target().Create(name, options);
  Opened(file, name, true);
  Done();
  return file;
}

bool FaultPlatform::Seek(File file, int64_t offset) {
  if (Next(Operation::kSeek, file) != Verdict::kPass) return false;
  const bool done = target().Seek(file, offset);
  Done();
  return done;
}

int64_t FaultPlatform::Read(File file, void* buffer, size_t count) {
  // Next changes `asked` only for a short transfer. The smaller request then really goes to the
  // platform below, so the caller gets the bytes that were moved.
  size_t asked = count;
  if (Next(Operation::kRead, file, count, &asked) == Verdict::kFail) return -1;
  const int64_t moved = target().Read(file, buffer, asked);
  Done();
  return moved;
}

int64_t FaultPlatform::Write(File file, const void* data, size_t count) {
  size_t asked = count;
  // A planned short write leaves its first bytes in the file below: by default, a write of 100
  // asks for 50.
  if (Next(Operation::kWrite, file, count, &asked) == Verdict::kFail) return -1;
  const int64_t moved = target().Write(file, data, asked);
  Done();
  return moved;
}

// A copy concerns the file it writes.
int64_t FaultPlatform::CopyRange(File from, File to, size_t count) {
  size_t asked = count;
  if (Next(Operation::kCopyRange, to, count, &asked) == Verdict::kFail) return -1;
  const int64_t moved = target().CopyRange(from, to, asked);
  Done();
  return moved;
}

std::optional<int64_t> FaultPlatform::Size(File file) {
  if (Next(Operation::kSize, file) != Verdict::kPass) return std::nullopt;
  const std::optional<int64_t> size = target().Size(file);
  Done();
  return size;
}

bool FaultPlatform::CutToLength(File file, int64_t length) {
  if (Next(Operation::kCutToLength, file) != Verdict::kPass) return false;
  const bool done = target().CutToLength(file, length);
  Done();
  return done;
}

bool FaultPlatform::Flush(File file) {
  if (Next(Operation::kFlush, file) != Verdict::kPass) return false;
  const bool done = target().Flush(file);
  Done();
  return done;
}

// A flush that also starts the write-out: it fails as a flush does.
bool FaultPlatform::StartWriteBack(File file) {
  // Shares its count with Flush: after one Flush, a plan for the 2nd kFlush fails this call.
  if (Next(Operation::kFlush, file) != Verdict::kPass) return false;
  const bool done = target().StartWriteBack(file);
  Done();
  return done;
}

bool FaultPlatform::Sync(File file) {
  if (Next(Operation::kSync, file) != Verdict::kPass) return false;
  const bool done = target().Sync(file);
  Done();
  return done;
}

// A close releases the handle even when it fails, so a failed close still
// reaches the platform below; only a halted machine closes nothing.
bool FaultPlatform::Close(File file) {
  // Must come before the erase, because Next finds the file's name in `open_`.
  const Verdict verdict = Next(Operation::kClose, file);
  open_.erase(file.id);
  // Tests the halt, not the verdict, so a close failed by a plan still goes below and counts in
  // the total.
  if (halted_) return false;
  const bool done = target().Close(file);
  Done();
  return done && verdict == Verdict::kPass;
}

std::optional<PackedDateTime> FaultPlatform::GetFileTime(File file) {
  if (Next(Operation::kGetFileTime, file) != Verdict::kPass) return std::nullopt;
  const std::optional<PackedDateTime> stamp = target().GetFileTime(file);
  Done();
  return stamp;
}

bool FaultPlatform::SetFileTime(File file, PackedDateTime stamp) {
  if (Next(Operation::kSetFileTime, file) != Verdict::kPass) return false;
  const bool done = target().SetFileTime(file, stamp);
  Done();
  return done;
}

bool FaultPlatform::TakeOwnership(File file, File model, bool permission_bits) {
  // Matched by the file being changed; the name of `model` plays no part.
  if (Next(Operation::kTakeOwnership, file) != Verdict::kPass) return false;
  const bool done = target().TakeOwnership(file, model, permission_bits);
  Done();
  return done;
}

bool FaultPlatform::SameFile(File file, std::string_view name) {
  // Matched by the name given, not by the one the handle was opened with. A planned failure gives
  // the same false as two different files.
  if (Next(Operation::kSameFile, name, false) != Verdict::kPass) return false;
  const bool same = target().SameFile(file, name);
  Done();
  return same;
}

bool FaultPlatform::SetFileTimeByName(std::string_view name, PackedDateTime stamp) {
  if (Next(Operation::kSetFileTimeByName, name, true) != Verdict::kPass) return false;
  const bool done = target().SetFileTimeByName(name, stamp);
  Done();
  return done;
}

bool FaultPlatform::Delete(std::string_view name) {
  if (Next(Operation::kDelete, name, true) != Verdict::kPass) return false;
  const bool done = target().Delete(name);
  Done();
  return done;
}

bool FaultPlatform::Rename(std::string_view from, std::string_view to) {
  // Plans see the old name only. Entries in `open_` are not renamed, so a file held open across
  // this call still matches by the name it was opened with.
  if (Next(Operation::kRename, from, true) != Verdict::kPass) return false;
  const bool done = target().Rename(from, to);
  Done();
  return done;
}

bool FaultPlatform::Replace(std::string_view from, std::string_view to) {
  if (Next(Operation::kReplace, from, true) != Verdict::kPass) return false;
  const bool done = target().Replace(from, to);
  Done();
  return done;
}

LinkOutcome FaultPlatform::Link(std::string_view existing, std::string_view new_name) {
  if (Next(Operation::kLink, existing, true) != Verdict::kPass) {
    return LinkOutcome::kFailed;
  }
  // Checked after Next, so a planned failure wins over kUnsupported. The unsupported answer still
  // goes through Done and can trigger the halt.
  const LinkOutcome outcome =
      links_unsupported_ ? LinkOutcome::kUnsupported : target().Link(existing, new_name);
  Done();
  return outcome;
}

bool FaultPlatform::Exists(std::string_view name) {
  // Shares its count with FindMatches, and a planned failure looks like a missing file unless
  // LastFailure is asked.
  if (Next(Operation::kFindMatches, name, false) != Verdict::kPass) return false;
  const bool found = target().Exists(name);
  Done();
  return found;
}

std::vector<std::string> FaultPlatform::FindMatches(std::string_view pattern) {
  if (Next(Operation::kFindMatches, pattern, false) != Verdict::kPass) return {};
  std::vector<std::string> matches = target().FindMatches(pattern);
  Done();
  return matches;
}

SyncOutcome FaultPlatform::SyncDirectory(std::string_view directory) {
  // A named plan is held against the directory's last component, so "SETS" matches "OUT/SETS" but
  // not "OUT/SETS/".
  if (Next(Operation::kSyncDirectory, directory, false) != Verdict::kPass) {
    return SyncOutcome::kFailed;
  }
  const SyncOutcome done = target().SyncDirectory(directory);
  Done();
  return done;
}

bool FaultPlatform::SyncWrittenFiles(std::string_view directory) {
  // A kind of its own: plans for kSync or kSyncDirectory neither count nor fail it.
  if (Next(Operation::kSyncWrittenFiles, directory, false) != Verdict::kPass) {
    return false;
  }
  const bool done = target().SyncWrittenFiles(directory);
  Done();
  return done;
}

LockOutcome FaultPlatform::LockDirectory(std::string_view directory) {
  // A planned failure returns before the platform below is asked, so no lock is taken there.
  if (Next(Operation::kLockDirectory, directory, false) != Verdict::kPass) {
    return LockOutcome::kFailed;
  }
  const LockOutcome outcome = target().LockDirectory(directory);
  Done();
  return outcome;
}

}  // namespace orbcull::platform
