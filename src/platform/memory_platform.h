// An in-memory platform for tests: a model of a file system, with files,
// their bytes, times, read-only flags and names, a settable clock and a
// captured console. Faults are planned around it, by FaultPlatform
// (fault_platform.h), as around the real platform.
//
// It also knows what a power cut would leave, modelled as conservatively
// as a real file system allows: a file's bytes and date are durable once
// Sync succeeded on it, and the entries of a directory (a name created,
// deleted, renamed, replaced or linked) once SyncDirectory succeeded on
// that directory. Syncing a file makes its data durable, not its name.
// A cut may also keep bytes written over a file in place, in the blocks
// its durable bytes fill, without the file's new size or date.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orbcull::platform {

// How the platform compares names, as one host's file system does: POSIX
// names are equal only when they are the same bytes; Windows names are
// equal when they differ only in the case of their letters (ASCII letters
// here), and a name is listed as it was spelt when it was last made (a
// power cut that undoes a change of names keeps the later spelling). Both
// take a slash as well as a backslash to separate directories.
enum class NameRules { kPosix, kWindows };

class MemoryPlatform final : public Platform {
 public:
  explicit MemoryPlatform(NameRules rules = NameRules::kPosix);

  // --- Set-up and inspection (names in the tool's own form) -------------
  void AddDirectory(std::string_view name);
  void AddFile(std::string_view name, std::string_view bytes, PackedDateTime time = {});
  void AddFifo(std::string_view name);
  // A symbolic link to `target` (a full name): opens, listings and deletes
  // follow it, one level; a create replaces it, and a date set by name
  // lands on the link itself.
  void AddSymbolicLink(std::string_view name, std::string_view target);
  // Where a symbolic link points; empty for anything else.
  std::string SymbolicLinkTarget(std::string_view name) const;
  // Moves a directory and everything in it to a new name, as someone else
  // might during a run, made durable at once. A run that locked it goes
  // with it: from the lock on, the run reaches its directory through the
  // lock's handle, and the names it forms from the old path lead there.
  void MoveDirectory(std::string_view from, std::string_view to);
  // True when the name, as spelt, is there, whatever it names.
  bool HasName(std::string_view name) const;
  // The bytes of a regular file; empty when absent.
  std::string Contents(std::string_view name) const;
  std::optional<PackedDateTime> Time(std::string_view name) const;
  void SetTime(std::string_view name, PackedDateTime time);
  void SetReadOnly(std::string_view name, bool read_only);
  // The plain names of the files in a directory as they are spelt, sorted.
  std::vector<std::string> List(std::string_view directory) const;
  int OpenFileCount() const;
  // Makes everything as it stands durable, as after a set-up on disk.
  void MakeDurable();
  // What a power cut leaves of the changes of names (a create, delete,
  // rename, replace or link) made since their directory was last synced.
  enum class UnsyncedNames {
    kLost,  // none: every directory as last synced
    // All, and every file's date as it stood: a journal that committed the
    // names and the dates (and sizes) before the data reached the disk.
    kKept,
    // The last change and every earlier one it builds on (one that changed
    // one of its names), the others lost: a file system that writes its
    // directory entries back in no particular order.
    kLastKept,
    // The same for any one change (`kept_change`, counted from 0 among the
    // changes not synced): that change persists with those it builds on,
    // while every other one, earlier or later, is lost.
    kOneKept,
  };
  // What a power cut leaves of bytes written and not synced.
  enum class UnsyncedData {
    kLost,  // none: every file's bytes as last synced
    // Those written over the file's durable bytes in place, where they
    // reach the disk without the inode: the file keeps its durable length
    // (and date, unless the names keep it), each of its first bytes as
    // written since. A file emptied or made since its last sync keeps
    // nothing, as its new bytes go to new blocks.
    kOverwritesKept,
  };
  // Cuts the power: every file falls back to the bytes and date it had when
  // last synced (under kKept it keeps its date; under kOverwritesKept what
  // was written over it in place stays), the names to what `names` says (a
  // file whose name is lost is gone), and open files and the lock are
  // gone.
  void CutPower(UnsyncedNames names = UnsyncedNames::kLost, size_t kept_change = 0,
                UnsyncedData data = UnsyncedData::kLost);
  // The changes of names not synced yet.
  size_t PendingChanges() const { return pending_.size(); }

  void SetToday(LocalDate today) { today_ = today; }
  // The packed time that written files get.
  void SetNow(PackedDateTime now) { now_ = now; }
  // A device here is a terminal, which shows each write.
  void SetOutputIsDevice(bool device) {
    output_kind_ = device ? StandardOutput::kTerminal : StandardOutput::kFile;
  }
  void SetLockHeldElsewhere(bool held) { lock_held_elsewhere_ = held; }
  void SetLocksSupported(bool supported) { locks_supported_ = supported; }
  // A file system that has no directory sync: SyncDirectory answers
  // kUnsupported and makes nothing durable (a power cut then keeps what
  // its model says).
  void SetDirectorySyncSupported(bool supported) {
    directory_sync_supported_ = supported;
  }
  // How many names the file has; 0 when absent.
  int LinkCount(std::string_view name) const;
  void QueueKey(KeyPress key) { keys_.push_back(key); }
  // Standard input: these bytes, then its end, or a failed read where
  // `fails_at_end` is set.
  void SetInput(std::string bytes, bool fails_at_end = false) {
    input_ = std::move(bytes);
    input_used_ = 0;
    input_fails_at_end_ = fails_at_end;
  }
  // Everything written to standard error.
  const std::string& ErrorOutput() const { return error_output_; }
  const std::string& Console() const { return console_; }
  // The console length at each key read, to show what was written before
  // the wait.
  const std::vector<size_t>& KeyReadOffsets() const { return key_read_offsets_; }
  bool LockTaken() const { return lock_taken_; }

  // --- Platform -----------------------------------------------------------
  std::optional<File> Open(std::string_view name, Access access) override;
  std::optional<File> OpenToWriteOver(std::string_view name) override;
  // Opens any file but a directory (a FIFO reads as the file it is here).
  std::optional<File> OpenStream(std::string_view path) override;
  using Platform::Create;
  std::optional<File> Create(std::string_view name,
                             const CreateOptions& options) override;
  bool Seek(File file, int64_t offset) override;
  int64_t Read(File file, void* buffer, size_t count) override;
  int64_t Write(File file, const void* data, size_t count) override;
  int64_t CopyRange(File from, File to, size_t count) override;
  std::optional<int64_t> Size(File file) override;
  bool CutToLength(File file, int64_t length) override;
  bool Flush(File file) override;
  bool StartWriteBack(File file) override;
  bool Sync(File file) override;
  bool Close(File file) override;
  std::optional<PackedDateTime> GetFileTime(File file) override;
  bool SetFileTime(File file, PackedDateTime stamp) override;
  // The model keeps no owners or permission bits: true for two open files.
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
  void WriteOutput(std::string_view text) override { console_.append(text); }
  void FlushOutput() override {}
  KeyPress ReadKey() override;
  int64_t ReadInput(void* buffer, size_t count) override;
  void WriteError(std::string_view text) override { error_output_.append(text); }
  LocalDate Today() override { return today_; }
  // An open or a lock that failed says why, as POSIX words it; any other
  // failure is "Input/output error".
  Failure LastFailure() override { return failure_; }
  void RemoveOnInterrupt(std::string_view name) override {
    removed_on_interrupt_.assign(name);
  }
  // The file an interrupt would remove now; empty for none.
  const std::string& RemovedOnInterrupt() const { return removed_on_interrupt_; }

 private:
  enum class Kind { kRegular, kDirectory, kFifo, kSymbolicLink };
  struct Inode {
    Kind kind = Kind::kRegular;
    std::string bytes;
    bool read_only = false;
    PackedDateTime time;
    int links = 1;       // the names it has
    std::string target;  // a symbolic link's, as a key
    // What a power cut leaves of it.
    std::string durable_bytes;
    PackedDateTime durable_time;
    // Emptied since its bytes were last made durable: nothing written now
    // lands where those bytes lie.
    bool emptied = false;
  };
  struct OpenFile {
    std::shared_ptr<Inode> inode;
    std::string name;
    int64_t position = 0;
    Access access = Access::kReadOnly;
    // The time the open found, while nothing done through this handle has
    // changed it: the date of an open file is the one its open found.
    std::optional<PackedDateTime> time_found;
  };

  // A file as it stands is also what a power cut leaves of it.
  static std::shared_ptr<Inode> NewInode(Kind kind, std::string_view bytes = {},
                                         PackedDateTime time = {});
  // The name in the one form that every spelling of it shares.
  std::string Key(std::string_view name) const;
  // Notes how the last component of a name just made was spelt.
  void Spell(const std::string& key, std::string_view name);
  std::string SpellingOf(const std::string& key) const;
  std::shared_ptr<Inode> Find(std::string_view name) const;
  // The key of a name the run uses: a name in the directory it locked is
  // in that directory wherever it now is.
  std::string RunKey(std::string_view name) const;
  std::shared_ptr<Inode> FindRun(std::string_view name) const;
  // What a symbolic link points to (one level); anything else as it is.
  std::shared_ptr<Inode> Followed(std::shared_ptr<Inode> inode) const;
  OpenFile* Handle(File file);
  bool ParentExists(const std::string& key) const;
  // Removes a name, if present, from the file it names.
  void Unname(const std::string& key);

  NameRules rules_;
  std::map<std::string, std::shared_ptr<Inode>> names_;
  // The last component of each name as it was spelt, by key.
  std::map<std::string, std::string> spellings_;
  // The entries as last synced, by directory.
  std::map<std::string, std::shared_ptr<Inode>> durable_names_;
  // Each change of names since then, in order: the names it bound, each to
  // its file or to none (the name went).
  struct Binding {
    std::string key;
    std::shared_ptr<Inode> inode;
  };
  using Change = std::vector<Binding>;
  std::vector<Change> pending_;
  // Keeps a change for a power cut; Prepare makes the room first, so that
  // running out of memory after a change of names cannot lose it.
  void PrepareChange() { pending_.reserve(pending_.size() + 1); }
  void Changed(Change change) { pending_.push_back(std::move(change)); }
  std::vector<std::optional<OpenFile>> files_;
  LocalDate today_;
  Failure failure_{"Input/output error", false};
  std::string removed_on_interrupt_;
  PackedDateTime now_;
  StandardOutput output_kind_ = StandardOutput::kFile;
  bool lock_held_elsewhere_ = false;
  bool locks_supported_ = true;
  bool directory_sync_supported_ = true;
  bool lock_taken_ = false;
  // The locked directory's key as the run named it, and where it is now;
  // empty before the lock.
  std::string locked_given_;
  std::string locked_now_;
  std::deque<KeyPress> keys_;
  std::string console_;
  std::string input_;
  size_t input_used_ = 0;
  bool input_fails_at_end_ = false;
  std::string error_output_;
  std::vector<size_t> key_read_offsets_;
};

}  // namespace orbcull::platform
