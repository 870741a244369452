/*
 * Models a file system in memory twice over: as the running program sees it, and as it would stand
 * after a power cut. A name is first turned into a key and looked up in names_; an open file is a
 * slot in files_ that holds the inode itself, so it survives the removal of its name. Syncs copy
 * bytes or names to the durable side, and CutPower rebuilds the live side from that and from the
 * pending name changes it is told to keep. Setup calls look names up by Key, while calls of the
 * run mostly use RunKey, which follows a locked directory after it moves.
 */
#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/name_match.h"

namespace orbcull::platform {

namespace {

// Inside the platform a name is keyed with backslashes, as the tool writes it.
constexpr char kSeparator = '\\';

// Accepts both separators because it is given names as callers write them as well as keys. The
// result is a view into the argument, and a trailing separator makes it empty.
std::string_view LastComponent(std::string_view name) {
  const size_t separator = name.find_last_of("\\/");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// Expects a key, where backslash is the one separator: "d\A" gives "d", "\A" gives "\" and "A"
// gives ".". The root and "." are their own parents, which is why loops over a directory's entries
// also test that the key is not the directory.
std::string ParentOf(const std::string& key) {
  const size_t separator = key.rfind(kSeparator);
  if (separator == std::string::npos) return ".";
  if (separator == 0) return std::string(1, kSeparator);
  return key.substr(0, separator);
}

}  // namespace

// Live and durable state start out equal, so contents given at setup survive a power cut without a
// sync.
std::shared_ptr<MemoryPlatform::Inode> MemoryPlatform::NewInode(Kind kind,
                                                                std::string_view bytes,
                                                                PackedDateTime time) {
  auto inode = std::make_shared<Inode>();
  inode->kind = kind;
  inode->bytes = bytes;
  inode->time = time;
  inode->durable_bytes = bytes;
  inode->durable_time = time;
  return inode;
}

// ParentOf ends at one of these two names, so both must exist before a file can be created at the
// top level.
MemoryPlatform::MemoryPlatform(NameRules rules) : rules_(rules) {
  names_[std::string(1, kSeparator)] = NewInode(Kind::kDirectory);
  names_["."] = NewInode(Kind::kDirectory);
  durable_names_ = names_;
}

// The same name in every spelling: slashes become backslashes, repeated and
// trailing separators fold, ".\" in front is dropped, and under the Windows
// rules letters compare in upper case.
std::string MemoryPlatform::Key(std::string_view name) const {
  // For example, "./d//a/" becomes ".\D\A\" under the Windows rules, then ".\D\A", then "D\A".
  // Folding covers the letters a to z and leaves other bytes alone.
  std::string key;
  for (char c : name) {
    if (c == '/') c = kSeparator;
    if (c == kSeparator && !key.empty() && key.back() == kSeparator) continue;
    if (rules_ == NameRules::kWindows && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    key.push_back(c);
  }
  while (key.size() > 1 && key.back() == kSeparator) key.pop_back();
  while (key.size() > 2 && key[0] == '.' && key[1] == kSeparator) key.erase(0, 2);
  // An empty name means the current directory, which is entered as ".".
  if (key.empty()) return std::string(1, '.');
  return key;
}

// Under the Windows rules a key is in upper case, so the spelling the caller used is kept apart
// for listings.
void MemoryPlatform::Spell(const std::string& key, std::string_view name) {
  spellings_[key] = std::string(LastComponent(name));
}

// A directory entered merely as the parent of another has no recorded spelling; the last component
// of its key stands in.
std::string MemoryPlatform::SpellingOf(const std::string& key) const {
  auto it = spellings_.find(key);
  return it == spellings_.end() ? std::string(LastComponent(key)) : it->second;
}

// Translates a name given by the run to where the locked directory is now. With "d" locked and
// since moved to "e", "d" gives "e" and "d\A" gives "e\A"; names deeper than one level are not
// translated.
std::string MemoryPlatform::RunKey(std::string_view name) const {
  std::string key = Key(name);
  if (locked_given_.empty()) return key;
  if (key == locked_given_) return locked_now_;
  if (ParentOf(key) == locked_given_ && key.size() > locked_given_.size()) {
    // The last component, after the directory and its separator.
    const size_t separator = key.rfind(kSeparator);
    return locked_now_ + kSeparator + key.substr(separator + 1);
  }
  return key;
}

std::shared_ptr<MemoryPlatform::Inode> MemoryPlatform::FindRun(
    std::string_view name) const {
  auto it = names_.find(RunKey(name));
  return it == names_.end() ? nullptr : it->second;
}

// Moves a directory as something outside the run would, live and durable names alike, so a power
// cut does not bring the old place back. Open files, pending changes and the lock must follow in
// the same step, or they would point at keys that no longer exist.
void MemoryPlatform::MoveDirectory(std::string_view from, std::string_view to) {
  const std::string old_key = Key(from);
  const std::string new_key = Key(to);
  const auto moved = [&](const std::string& key) -> std::optional<std::string> {
    if (key == old_key) return new_key;
    // A prefix counts only when a separator follows it: moving "d" takes "d\A" along but leaves
    // "dd\A".
    if (key.size() > old_key.size() && key.compare(0, old_key.size(), old_key) == 0 &&
        key[old_key.size()] == kSeparator) {
      return new_key + key.substr(old_key.size());
    }
    return std::nullopt;
  };
  const auto move_all = [&](auto& table) {
    std::remove_reference_t<decltype(table)> result;
    for (auto& [key, value] : table) result[moved(key).value_or(key)] = value;
    table = std::move(result);
  };
  move_all(names_);
  move_all(durable_names_);
  move_all(spellings_);
  // CutPower replays these bindings by key; left alone, they would put files back under the old
  // directory.
  for (Change& change : pending_) {
    for (Binding& b : change) b.key = moved(b.key).value_or(b.key);
  }
  for (auto& file : files_) {
    if (file) file->name = moved(file->name).value_or(file->name);
  }
  // locked_given_ stays as it is, since the run goes on using the old name and RunKey maps it to
  // this one.
  if (!locked_now_.empty()) locked_now_ = moved(locked_now_).value_or(locked_now_);
  Spell(new_key, to);
}

std::shared_ptr<MemoryPlatform::Inode> MemoryPlatform::Find(std::string_view name) const {
  auto it = names_.find(Key(name));
  return it == names_.end() ? nullptr : it->second;
}

// Takes away one name. The inode lives on as long as another name, an open file or the durable
// side holds it.
void MemoryPlatform::Unname(const std::string& key) {
  auto it = names_.find(key);
  if (it == names_.end()) return;
  --it->second->links;
  names_.erase(it);
}

// Does not follow links: a symbolic link to a directory is not accepted as a parent.
bool MemoryPlatform::ParentExists(const std::string& key) const {
  auto it = names_.find(ParentOf(key));
  return it != names_.end() && it->second->kind == Kind::kDirectory;
}

void MemoryPlatform::AddDirectory(std::string_view name) {
  std::string key = Key(name);
  // Every directory above it exists too.
  for (size_t separator = key.find(kSeparator, 1); separator != std::string::npos;
       separator = key.find(kSeparator, separator + 1)) {
    // The search starts at index 1, so a leading separator yields no empty name: "\a\b" enters
    // "\a" here and "\a\b" below.
    const std::string above = key.substr(0, separator);
    if (names_.count(above) != 0) continue;
    names_[above] = NewInode(Kind::kDirectory);
    // Both maps share one inode; its own fields, not two copies of it, tell live from durable.
    durable_names_[above] = names_[above];
  }
  names_[key] = NewInode(Kind::kDirectory);
  durable_names_[key] = names_[key];
  Spell(key, name);
}

void MemoryPlatform::AddFile(std::string_view name, std::string_view bytes,
                             PackedDateTime time) {
  std::string key = Key(name);
  if (!ParentExists(key)) AddDirectory(ParentOf(key));
  // A file already under this name loses a link first, so the count stays right for its other
  // names.
  Unname(key);
  auto inode = NewInode(Kind::kRegular, bytes, time);
  names_[key] = inode;
  durable_names_[key] = inode;
  Spell(key, name);
}

void MemoryPlatform::AddFifo(std::string_view name) {
  std::string key = Key(name);
  if (!ParentExists(key)) AddDirectory(ParentOf(key));
  names_[key] = NewInode(Kind::kFifo);
  durable_names_[key] = names_[key];
  Spell(key, name);
}

void MemoryPlatform::AddSymbolicLink(std::string_view name, std::string_view target) {
  std::string key = Key(name);
  if (!ParentExists(key)) AddDirectory(ParentOf(key));
  Unname(key);
  auto inode = NewInode(Kind::kSymbolicLink);
  // Stored as a full key and not resolved against the link's own directory: a link "d\L" reaches
  // its neighbour A through the target "d\A", not "A". The target need not exist.
  inode->target = Key(target);
  names_[key] = inode;
  durable_names_[key] = inode;
  Spell(key, name);
}

std::string MemoryPlatform::SymbolicLinkTarget(std::string_view name) const {
  auto inode = Find(name);
  return inode && inode->kind == Kind::kSymbolicLink ? inode->target : std::string();
}

// Follows one step through the current names. A dangling link gives null, and a link to a link
// gives the second link itself.
std::shared_ptr<MemoryPlatform::Inode> MemoryPlatform::Followed(
    std::shared_ptr<Inode> inode) const {
  if (!inode || inode->kind != Kind::kSymbolicLink) return inode;
  auto it = names_.find(inode->target);
  return it == names_.end() ? nullptr : it->second;
}

bool MemoryPlatform::HasName(std::string_view name) const {
  return Find(name) != nullptr;
}

// A missing name and an empty file both give an empty string; HasName tells them apart.
std::string MemoryPlatform::Contents(std::string_view name) const {
  auto inode = Find(name);
  return inode && inode->kind == Kind::kRegular ? inode->bytes : std::string();
}

std::optional<PackedDateTime> MemoryPlatform::Time(std::string_view name) const {
  auto inode = Find(name);
  if (!inode) return std::nullopt;
  return inode->time;
}

void MemoryPlatform::SetTime(std::string_view name, PackedDateTime time) {
  if (auto inode = Find(name)) {
    inode->time = time;
    inode->durable_time = time;
  }
}

void MemoryPlatform::SetReadOnly(std::string_view name, bool read_only) {
  if (auto inode = Find(name)) inode->read_only = read_only;
}

std::vector<std::string> MemoryPlatform::List(std::string_view directory) const {
  const std::string dir = Key(directory);
  std::vector<std::string> result;
  for (const auto& [key, inode] : names_) {
    if (key != dir && ParentOf(key) == dir) result.push_back(SpellingOf(key));
  }
  // The map is ordered by key, which can differ from the order of the spellings returned.
  std::sort(result.begin(), result.end());
  return result;
}

int MemoryPlatform::LinkCount(std::string_view name) const {
  auto inode = Find(name);
  return inode ? inode->links : 0;
}

// Closing empties a slot without removing it, so the size of files_ would count closed files too.
int MemoryPlatform::OpenFileCount() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(),
                                        [](const auto& f) { return f.has_value(); }));
}

void MemoryPlatform::MakeDurable() {
  for (const auto& [key, inode] : names_) {
    inode->durable_bytes = inode->bytes;
    inode->durable_time = inode->time;
    inode->emptied = false;
  }
  durable_names_ = names_;
  // The durable names now include these changes; replaying them after a later power cut would undo
  // newer states.
  pending_.clear();
}

void MemoryPlatform::CutPower(UnsyncedNames names, size_t kept_change,
                              UnsyncedData data) {
  // Slots are emptied, not removed, so handles from before the cut stay invalid and their numbers
  // are not given out again.
  for (auto& file : files_) file.reset();
  lock_taken_ = false;
  locked_given_.clear();
  locked_now_.clear();
  if (names != UnsyncedNames::kKept) {
    // The change that persists, and from it back each one that changed a
    // name of a change kept.
    std::vector<size_t> kept;
    std::set<std::string> touched;
    const bool one_kept =
        names == UnsyncedNames::kLastKept || names == UnsyncedNames::kOneKept;
    // For one chosen change the walk starts at that index: kept_change 1 makes last 2, and the
    // loop begins at 1. An index past the end falls back to the last change.
    const size_t last = names == UnsyncedNames::kOneKept
                            ? std::min(kept_change + 1, pending_.size())
                            : pending_.size();
    // Walks from newest to oldest, collecting what the kept change rests on. Take pending changes
    // create T, create U, rename T to A: keeping the last one touches T and A, skips U, and then
    // keeps the creation of T. When no change is to be kept, the loop does not run.
    for (size_t i = last; one_kept && i-- > 0;) {
      const Change& change = pending_[i];
      const bool builds_on =
          kept.empty() ||
          std::any_of(change.begin(), change.end(),
                      [&](const Binding& b) { return touched.count(b.key) != 0; });
      if (!builds_on) continue;
      kept.push_back(i);
      for (const Binding& b : change) touched.insert(b.key);
    }
    names_ = durable_names_;
    // The list was gathered newest first, so it is replayed backwards; in the other order the
    // creation of T would bring T back after its rename.
    for (auto i = kept.rbegin(); i != kept.rend(); ++i) {
      for (const Binding& b : pending_[*i]) {
        if (b.inode) {
          names_[b.key] = b.inode;
        } else {
          names_.erase(b.key);
        }
      }
    }
  }
  pending_.clear();
  durable_names_ = names_;
  // Links are recounted from the surviving names. Zeroing needs a pass of its own because one
  // inode can stand under several names.
  for (const auto& [key, inode] : names_) inode->links = 0;
  for (const auto& [key, inode] : names_) {
    ++inode->links;
    // Writes over existing bytes reach the disk, growth does not: durable "abcdef" and live
    // "XYcdefgh" give "XYcdef". A file emptied since its last sync is left out, as its new bytes
    // did not overwrite the old ones in place.
    if (data == UnsyncedData::kOverwritesKept && !inode->emptied) {
      const size_t over = std::min(inode->bytes.size(), inode->durable_bytes.size());
      inode->durable_bytes.replace(0, over, inode->bytes, 0, over);
    }
    inode->emptied = false;
    inode->bytes = inode->durable_bytes;
    if (names == UnsyncedNames::kKept) {
      inode->durable_time = inode->time;
    } else {
      inode->time = inode->durable_time;
    }
  }
}

// Gives null for a negative or unknown number and for a closed file. The pointer leads into the
// slot itself, so it must not be used after a close.
MemoryPlatform::OpenFile* MemoryPlatform::Handle(File file) {
  if (file.id < 0 || static_cast<size_t>(file.id) >= files_.size()) return nullptr;
  auto& slot = files_[static_cast<size_t>(file.id)];
  return slot ? &*slot : nullptr;
}

std::optional<File> MemoryPlatform::Open(std::string_view name, Access access) {
  auto inode = Followed(FindRun(name));
  if (!inode || inode->kind != Kind::kRegular) {
    failure_ = !inode ? Failure{"No such file or directory", true}
               : inode->kind == Kind::kDirectory ? Failure{"Is a directory", false}
                                                 : Failure{"Permission denied", false};
    return std::nullopt;
  }
  if (access == Access::kReadWrite && inode->read_only) {
    failure_ = Failure{"Permission denied", false};
    return std::nullopt;
  }
  // The handle is the index of the new slot. The time found at opening is stored with it, for
  // GetFileTime.
  files_.push_back(OpenFile{inode, RunKey(name), 0, access, inode->time});
  return File{static_cast<int32_t>(files_.size() - 1)};
}

// Refuses whenever writing in place could reach more than this one name: a link, a file with a
// second name or one open anywhere in the run. It leaves failure_ untouched.
std::optional<File> MemoryPlatform::OpenToWriteOver(std::string_view name) {
  auto inode = FindRun(name);
  if (!inode || inode->kind != Kind::kRegular || inode->read_only || inode->links > 1) {
    return std::nullopt;
  }
  for (const auto& file : files_) {
    if (file && file->inode == inode) return std::nullopt;
  }
  files_.push_back(OpenFile{inode, RunKey(name), 0, Access::kReadWrite, inode->time});
  return File{static_cast<int32_t>(files_.size() - 1)};
}

std::optional<File> MemoryPlatform::OpenStream(std::string_view path) {
  auto inode = Followed(FindRun(path));
  // Turns away directories but, unlike Open, lets a FIFO through.
  if (!inode || inode->kind == Kind::kDirectory) {
    failure_ = !inode ? Failure{"No such file or directory", true}
                      : Failure{"Is a directory", false};
    return std::nullopt;
  }
  files_.push_back(OpenFile{inode, RunKey(path), 0, Access::kReadOnly, inode->time});
  return File{static_cast<int32_t>(files_.size() - 1)};
}

std::optional<File> MemoryPlatform::Create(std::string_view name,
                                           const CreateOptions& options) {
  // A stale model handle is refused here, before an existing file could be emptied.
  if (options.permissions_of && Handle(*options.permissions_of) == nullptr) {
    return std::nullopt;
  }
  const std::string key = RunKey(name);
  auto inode = FindRun(name);
  if (inode) {
    const bool link = inode->kind == Kind::kSymbolicLink;
    if (options.existing == Existing::kFail ||
        (!link && (inode->kind != Kind::kRegular || inode->read_only))) {
      return std::nullopt;
    }
    // Three cases give the name a fresh inode: a symbolic link, which is replaced and not
    // followed, a file with other names, whose contents must stay, and an explicit replace.
    // Otherwise the same inode is emptied and reused, with no change of names to record.
    if (link || inode->links > 1 || options.existing == Existing::kReplace) {
      // The name goes; the file it shared stays with its other names.
      --inode->links;
      inode = nullptr;
    } else {
      // A file open in this run is never truncated.
      for (const auto& file : files_) {
        if (file && file->inode == inode) return std::nullopt;
      }
      // The durable bytes stay, so a power cut before the next sync brings the old contents back.
      inode->bytes.clear();
      inode->emptied = true;
    }
  } else if (!ParentExists(key)) {
    return std::nullopt;
  }
  if (!inode) {
    inode = NewInode(Kind::kRegular, {}, now_);
    PrepareChange();
    names_[key] = inode;
    Changed({{key, inode}});
    Spell(key, name);
  }
  inode->time = now_;
  // No time is remembered from before, so GetFileTime reports the inode's current time.
  files_.push_back(OpenFile{inode, key, 0, Access::kReadWrite, std::nullopt});
  return File{static_cast<int32_t>(files_.size() - 1)};
}

// A position past the end is allowed: Read then gives 0, and Write fills the gap with zero bytes.
bool MemoryPlatform::Seek(File file, int64_t offset) {
  OpenFile* open = Handle(file);
  if (open == nullptr || offset < 0) return false;
  open->position = offset;
  return true;
}

int64_t MemoryPlatform::Read(File file, void* buffer, size_t count) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return -1;
  const auto size = static_cast<int64_t>(open->inode->bytes.size());
  // With 8 bytes, position 6 and count 4 this gives 2; at position 10 the difference is -2 and is
  // raised to 0. So 0 means the end of the file and -1 a bad handle.
  const int64_t moved =
      std::clamp<int64_t>(size - open->position, 0, static_cast<int64_t>(count));
  if (moved > 0) {
    std::memcpy(buffer, open->inode->bytes.data() + open->position,
                static_cast<size_t>(moved));
  }
  open->position += moved;
  return moved;
}

int64_t MemoryPlatform::Write(File file, const void* data, size_t count) {
  OpenFile* open = Handle(file);
  if (open == nullptr || open->access != Access::kReadWrite) return -1;
  const auto moved = static_cast<int64_t>(count);
  std::string& bytes = open->inode->bytes;
  const auto end = static_cast<size_t>(open->position + moved);
  // Writing 2 bytes at position 5 of a 3-byte file makes it 7 long, with zeros at 3 and 4.
  if (bytes.size() < end) bytes.resize(end, '\0');
  if (moved > 0) {
    std::memcpy(bytes.data() + open->position, data, static_cast<size_t>(moved));
  }
  open->position += moved;
  open->inode->time = now_;
  // After a write through this handle the time from its opening no longer counts.
  open->time_found.reset();
  return moved;
}

// As a read and then a write of the bytes read.
int64_t MemoryPlatform::CopyRange(File from, File to, size_t count) {
  OpenFile* source = Handle(from);
  const OpenFile* target = Handle(to);
  if (source == nullptr || target == nullptr || target->access != Access::kReadWrite)
    return -1;
  const auto size = static_cast<int64_t>(source->inode->bytes.size());
  const int64_t moved =
      std::clamp<int64_t>(size - source->position, 0, static_cast<int64_t>(count));
  // Copied out first because both handles may share one inode, and Write may resize the very
  // string being read. The min keeps substr from throwing when the position lies past the end.
  const std::string bytes = source->inode->bytes.substr(
      static_cast<size_t>(std::min(source->position, size)), static_cast<size_t>(moved));
  if (moved > 0 && Write(to, bytes.data(), bytes.size()) != moved) return -1;
  // Moves on only once the write has succeeded, so a failed copy can be repeated from the same
  // place.
  source->position += moved;
  return moved;
}

std::optional<int64_t> MemoryPlatform::Size(File file) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return std::nullopt;
  return static_cast<int64_t>(open->inode->bytes.size());
}

bool MemoryPlatform::CutToLength(File file, int64_t length) {
  OpenFile* open = Handle(file);
  if (open == nullptr || open->access != Access::kReadWrite || length < 0) return false;
  std::string& bytes = open->inode->bytes;
  // Shortens and never extends: a length at or beyond the present size succeeds and leaves the
  // time alone.
  if (bytes.size() > static_cast<size_t>(length)) {
    bytes.resize(static_cast<size_t>(length));
    open->inode->time = now_;
    open->time_found.reset();
  }
  return true;
}

bool MemoryPlatform::Flush(File file) {
  OpenFile* open = Handle(file);
  return open != nullptr;
}

// Nothing becomes durable before a sync: a halt after this drops the data.
bool MemoryPlatform::StartWriteBack(File file) {
  return Handle(file) != nullptr;
}

// Covers the bytes and time but not the name: a newly created file also needs its directory synced
// to be found after a power cut.
bool MemoryPlatform::Sync(File file) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  open->inode->durable_bytes = open->inode->bytes;
  open->inode->durable_time = open->inode->time;
  open->inode->emptied = false;
  return true;
}

bool MemoryPlatform::Close(File file) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  files_[static_cast<size_t>(file.id)].reset();
  return true;
}

std::optional<PackedDateTime> MemoryPlatform::GetFileTime(File file) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return std::nullopt;
  // Until this handle changes the file, it reports the time found at opening, even if another
  // handle has written since.
  return open->time_found.value_or(open->inode->time);
}

bool MemoryPlatform::SetFileTime(File file, PackedDateTime stamp) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  open->inode->time = stamp;
  open->time_found.reset();
  return true;
}

// No owners are modelled; success means just that both handles are open.
bool MemoryPlatform::TakeOwnership(File file, File model, bool) {
  return Handle(file) != nullptr && Handle(model) != nullptr;
}

bool MemoryPlatform::SameFile(File file, std::string_view name) {
  OpenFile* open = Handle(file);
  const auto inode = FindRun(name);
  // Compares inodes, so another hard link to the open file matches, while a symbolic link to it
  // does not.
  return open != nullptr && inode != nullptr && inode->kind == Kind::kRegular &&
         inode == open->inode;
}

bool MemoryPlatform::SetFileTimeByName(std::string_view name, PackedDateTime stamp) {
  auto inode = FindRun(name);
  if (!inode || inode->kind == Kind::kDirectory) return false;
  inode->time = stamp;
  return true;
}

bool MemoryPlatform::Delete(std::string_view name) {
  auto it = names_.find(RunKey(name));
  if (it == names_.end()) return false;
  // A symbolic link to a regular file goes itself, never what it points to.
  const auto file = Followed(it->second);
  // A link that dangles or leads to a directory is refused. The read-only mark protects a regular
  // file under its own name, not a link that points to it.
  if (!file || file->kind != Kind::kRegular ||
      (it->second->kind == Kind::kRegular && it->second->read_only)) {
    return false;
  }
  PrepareChange();
  // Built before the erase, which destroys the key that the iterator refers to.
  Change change{{it->first, nullptr}};
  --it->second->links;
  names_.erase(it);
  Changed(std::move(change));
  return true;
}

// Each change of names first makes the entry it needs, so that running out
// of memory changes nothing.
bool MemoryPlatform::Rename(std::string_view from, std::string_view to) {
  auto source = names_.find(RunKey(from));
  const std::string target = RunKey(to);
  // Never overwrites. Renaming a name to itself fails as well, since the target exists; under the
  // Windows rules that includes a mere change of case.
  if (source == names_.end() || names_.count(target) != 0 || !ParentExists(target)) {
    return false;
  }
  PrepareChange();
  // Both halves form one change, so a power cut that chooses it keeps the removal and the new name
  // together.
  Change change{{source->first, nullptr}, {target, source->second}};
  names_.emplace(target, source->second);
  names_.erase(source);
  Changed(std::move(change));
  Spell(target, to);
  return true;
}

bool MemoryPlatform::Replace(std::string_view from, std::string_view to) {
  auto source = names_.find(RunKey(from));
  const std::string target = RunKey(to);
  if (source == names_.end() || !ParentExists(target)) return false;
  auto existing = names_.find(target);
  PrepareChange();
  Change change{{source->first, nullptr}, {target, source->second}};
  if (existing == names_.end()) {
    names_.emplace(target, source->second);
  } else if (existing->second->kind == Kind::kDirectory) {
    return false;
  } else if (existing != source) {
    --existing->second->links;
    // The existing entry is pointed at the new inode, so the target name does not vanish in
    // between. The old inode has lost one link above.
    existing->second = source->second;
  } else {
    // Source and target are the same entry: success, with nothing moved and no change recorded.
    return true;
  }
  names_.erase(source);
  Changed(std::move(change));
  Spell(target, to);
  return true;
}

LinkOutcome MemoryPlatform::Link(std::string_view existing, std::string_view new_name) {
  auto source = FindRun(existing);
  const std::string target = RunKey(new_name);
  if (!source || source->kind != Kind::kRegular || names_.count(target) != 0 ||
      !ParentExists(target)) {
    return LinkOutcome::kFailed;
  }
  PrepareChange();
  // The existing name stays bound, so the change carries just the new one.
  Change change{{target, source}};
  names_[target] = source;
  ++source->links;
  Changed(std::move(change));
  Spell(target, new_name);
  return LinkOutcome::kLinked;
}

bool MemoryPlatform::Exists(std::string_view name) {
  // Looked up as the rules compare names.
  const SplitName split = SplitFullName(name);
  const std::string_view directory = split.directory;
  const std::string_view base = split.last;
  const std::string dir = RunKey(directory);
  const std::string key = RunKey(name);
  const auto it = names_.find(key);
  const auto file = it == names_.end() ? nullptr : Followed(it->second);
  return !base.empty() && !HasWildcard(base) && key != dir && file &&
         file->kind == Kind::kRegular;
}

std::vector<std::string> MemoryPlatform::FindMatches(std::string_view pattern) {
  std::vector<std::string> matches;
  const SplitName split = SplitFullName(pattern);
  const std::string_view directory = split.directory;
  const std::string_view wildcard = split.last;
  const std::string dir = RunKey(directory);
  if (!HasWildcard(wildcard)) {
    // Returns the spelling on record, which can differ in case from the pattern.
    if (Exists(pattern)) matches.push_back(SpellingOf(RunKey(pattern)));
    return matches;
  }
  for (const auto& [key, inode] : names_) {
    // A symbolic link is judged by the file it points to but listed under its own name.
    const auto file = Followed(inode);
    if (!file || file->kind != Kind::kRegular || key == dir || ParentOf(key) != dir) {
      continue;
    }
    std::string spelling = SpellingOf(key);
    if (MatchesWildcard(wildcard, spelling)) matches.push_back(std::move(spelling));
  }
  return matches;
}

SyncOutcome MemoryPlatform::SyncDirectory(std::string_view directory) {
  if (!directory_sync_supported_) return SyncOutcome::kUnsupported;
  const std::string dir = RunKey(directory);
  // Durable names of this directory go first; a plain copy of the live ones would leave deleted
  // and renamed files in place.
  std::erase_if(durable_names_, [&](const auto& entry) {
    return entry.first != dir && ParentOf(entry.first) == dir;
  });
  for (const auto& [key, inode] : names_) {
    if (key != dir && ParentOf(key) == dir) durable_names_[key] = inode;
  }
  for (Change& change : pending_) {
    // A rename from "d\A" to "e\A" followed by a sync of "e" leaves the removal of "d\A" pending,
    // so a power cut can show the file under both names.
    std::erase_if(change, [&](const Binding& b) { return ParentOf(b.key) == dir; });
  }
  // An empty change would otherwise still be picked by CutPower as the one to keep.
  std::erase_if(pending_, [](const Change& change) { return change.empty(); });
  return SyncOutcome::kSynced;
}

// Makes bytes and times of the direct entries durable but not their names, which SyncDirectory
// handles.
bool MemoryPlatform::SyncWrittenFiles(std::string_view directory) {
  const std::string dir = RunKey(directory);
  for (const auto& [key, inode] : names_) {
    if (key == dir || ParentOf(key) != dir) continue;
    inode->durable_bytes = inode->bytes;
    inode->durable_time = inode->time;
    inode->emptied = false;
  }
  return true;
}

LockOutcome MemoryPlatform::LockDirectory(std::string_view directory) {
  const std::shared_ptr<Inode> found = Find(directory.empty() ? "." : directory);
  if (!found || found->kind != Kind::kDirectory) {
    failure_ = !found ? Failure{"No such file or directory", true}
                      : Failure{"Not a directory", false};
    return LockOutcome::kFailed;
  }
  if (lock_held_elsewhere_) return LockOutcome::kHeldElsewhere;
  // From now on the run reaches the directory through its handle, wherever
  // the directory goes.
  locked_given_ = Key(directory);
  locked_now_ = locked_given_;
  if (!locks_supported_) return LockOutcome::kUnsupported;
  lock_taken_ = true;
  return LockOutcome::kLocked;
}

int64_t MemoryPlatform::ReadInput(void* buffer, size_t count) {
  const size_t left = input_.size() - input_used_;
  // Running out gives -1 if the input is set to fail there, otherwise 0 for its end.
  if (left == 0 && input_fails_at_end_) return -1;
  const size_t moved = count < left ? count : left;
  if (moved > 0) std::memcpy(buffer, input_.data() + input_used_, moved);
  input_used_ += moved;
  return static_cast<int64_t>(moved);
}

KeyPress MemoryPlatform::ReadKey() {
  // Notes how much console output stood at each request for a key, including one that finds none.
  key_read_offsets_.push_back(console_.size());
  // With no keys left the answer is end of input at once, so a run cannot hang waiting for one.
  if (keys_.empty()) return KeyPress{KeyPress::Kind::kEndOfInput, 0};
  KeyPress key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace orbcull::platform
