// A platform that passes every call on to another one. A test decorator
// derives from it and overrides only the calls it watches or changes: a
// fault plan around the real platform, a trace, a power cut.
#pragma once

#include "platform/platform.h"

namespace orbcull::platform {

// Holds nothing but the reference to its target, so open files, locks and the last failure live in
// the platform below. Calls go straight to the target and not through sibling methods: overriding
// one method leaves the others as they are.
class ForwardingPlatform : public Platform {
 public:
  // The target is borrowed and must outlive this object. When the target is itself a decorator of
  // the same class, pass it as a Platform reference, or the copy constructor is chosen.
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  using Platform::Create;

  // The handle comes back untranslated, so the same File value is valid for this object and for
  // its target.
  std::optional<File> Open(std::string_view name, Access access) override {
    return target_.Open(name, access);
  }
  std::optional<File> OpenToWriteOver(std::string_view name) override {
    return target_.OpenToWriteOver(name);
  }
  std::optional<File> OpenStream(std::string_view path) override {
    return target_.OpenStream(path);
  }
  // Declaring this overload hides the base's other functions named Create; the using declaration
  // above keeps them callable on a decorator.
  std::optional<File> Create(std::string_view name,
                             const CreateOptions& options) override {
    return target_.Create(name, options);
  }
  bool Seek(File file, int64_t offset) override { return target_.Seek(file, offset); }
  int64_t Read(File file, void* buffer, size_t count) override {
    return target_.Read(file, buffer, count);
  }
  int64_t Write(File file, const void* data, size_t count) override {
    return target_.Write(file, data, count);
  }
  // Reaches the target as one call, not as Read and Write of this object. A decorator that counts
  // or changes transferred bytes has to override this as well as those two.
  int64_t CopyRange(File from, File to, size_t count) override {
    return target_.CopyRange(from, to, count);
  }
  std::optional<int64_t> Size(File file) override { return target_.Size(file); }
  bool CutToLength(File file, int64_t length) override {
    return target_.CutToLength(file, length);
  }
  bool Flush(File file) override { return target_.Flush(file); }
  bool StartWriteBack(File file) override { return target_.StartWriteBack(file); }
  bool Sync(File file) override { return target_.Sync(file); }
  bool Close(File file) override { return target_.Close(file); }
  std::optional<PackedDateTime> GetFileTime(File file) override {
    return target_.GetFileTime(file);
  }
  bool SetFileTime(File file, PackedDateTime stamp) override {
    return target_.SetFileTime(file, stamp);
  }
  bool TakeOwnership(File file, File model, bool permission_bits) override {
    return target_.TakeOwnership(file, model, permission_bits);
  }
  bool SameFile(File file, std::string_view name) override {
    return target_.SameFile(file, name);
  }
  bool SetFileTimeByName(std::string_view name, PackedDateTime stamp) override {
    return target_.SetFileTimeByName(name, stamp);
  }
  bool Delete(std::string_view name) override { return target_.Delete(name); }
  bool Rename(std::string_view from, std::string_view to) override {
    return target_.Rename(from, to);
  }
  bool Replace(std::string_view from, std::string_view to) override {
    return target_.Replace(from, to);
  }
  LinkOutcome Link(std::string_view existing, std::string_view new_name) override {
    return target_.Link(existing, new_name);
  }
  bool Exists(std::string_view name) override { return target_.Exists(name); }
  std::vector<std::string> FindMatches(std::string_view pattern) override {
    return target_.FindMatches(pattern);
  }
  SyncOutcome SyncDirectory(std::string_view directory) override {
    return target_.SyncDirectory(directory);
  }
  // Likewise not split into Sync calls: a decorator that watches Sync does not see the files made
  // durable here.
  bool SyncWrittenFiles(std::string_view directory) override {
    return target_.SyncWrittenFiles(directory);
  }
  LockOutcome LockDirectory(std::string_view directory) override {
    return target_.LockDirectory(directory);
  }
  StandardOutput OutputKind() override { return target_.OutputKind(); }
  void WriteOutput(std::string_view text) override { target_.WriteOutput(text); }
  void FlushOutput() override { target_.FlushOutput(); }
  KeyPress ReadKey() override { return target_.ReadKey(); }
  int64_t ReadInput(void* buffer, size_t count) override {
    return target_.ReadInput(buffer, count);
  }
  void WriteError(std::string_view text) override { target_.WriteError(text); }
  LocalDate Today() override { return target_.Today(); }
  // Reports the target's last failure. A decorator that refuses a call without passing it on
  // leaves this answer unchanged unless it overrides this too.
  Failure LastFailure() override { return target_.LastFailure(); }
  void RemoveOnInterrupt(std::string_view name) override {
    target_.RemoveOnInterrupt(name);
  }

 protected:
  // Lets an override do its own work and then carry out the call below; calls made through it
  // bypass the overrides of this object.
  Platform& target() { return target_; }

 private:
  // Not owned, and as a reference it cannot be pointed at another platform later.
  Platform& target_;
};

}  // namespace orbcull::platform
