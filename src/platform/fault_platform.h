// The tests' one fault plan, a decorator that makes planned file
// operations fail whatever platform lies below it: the in-memory one or
// the real one. It counts the calls of each kind, and a plan names a kind,
// a call number k, a way of failing and, if it likes, the file: "fail the
// 3rd rename", "let the 12th write move half its bytes", "fail every sync
// from the 2nd on", "write only 37 bytes of the first write of SATEL.$$$",
// "fail every open of 07530.SAT". It can answer as a file system without
// second names, knows which files are open, and can stop the machine after
// the n-th file operation (a power cut), after which no call reaches the
// platform below.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/forwarding_platform.h"
#include "platform/operation.h"

namespace orbcull::platform {

enum class FaultMode {
  kFail,           // the k-th call fails; every other call goes through
  kShortTransfer,  // the k-th read, write or copy moves half the bytes asked
  kPersistent,     // the k-th call and every later one of its kind fail
};

struct FaultPlan {
  FaultPlan(Operation planned, int64_t call, FaultMode how = FaultMode::kFail,
            std::string file = {}, int64_t bytes = -1)
      : operation(planned), k(call), mode(how), name(std::move(file)), moved(bytes) {}

  Operation operation = Operation::kOpen;
  // Counted from 1 over the calls of `operation` that concern `name`.
  int64_t k = 1;
  FaultMode mode = FaultMode::kFail;
  // When not empty, only calls that concern a file whose last name
  // component is this one count and fail (for a search, its pattern's).
  std::string name;
  // For a short transfer: the bytes moved at most; -1 moves half of those
  // asked.
  int64_t moved = -1;
};

// One call that the plan made fail: its kind, its number among the calls
// of that kind, and the file it concerned (for a call on an open file, the
// name it was opened by; for a rename, the old name).
struct InjectedFault {
  Operation operation = Operation::kOpen;
  int64_t call = 0;
  std::string name;
  // The call concerned a file opened for writing, or opened read-write.
  bool writable = false;
};

class FaultPlatform final : public ForwardingPlatform {
 public:
  explicit FaultPlatform(Platform& target, std::optional<FaultPlan> plan = std::nullopt)
      : ForwardingPlatform(target) {
    if (plan) AddFault(std::move(*plan));
  }

  // A decorator is never copied: a copy would share the platform below but
  // count and plan on its own.
  FaultPlatform(const FaultPlatform&) = delete;
  FaultPlatform& operator=(const FaultPlatform&) = delete;

  // Adds a plan. Each counts the calls it matches, whichever plan makes a
  // call fail; where two would, the first one added does.
  void AddFault(FaultPlan plan) { plans_.push_back(Planned{std::move(plan), 0}); }
  // Drops every plan; the calls counted so far stay counted.
  void ClearFaults() { plans_.clear(); }

  // Makes Link answer kUnsupported without reaching the platform below, as
  // a file system without second names does.
  void SetLinksUnsupported() { links_unsupported_ = true; }
  // After the n-th file operation of any kind has been carried out, calls
  // `halt` (which may cut the power below), and from then on every file
  // operation fails without reaching the platform below.
  void HaltAfter(int64_t n, std::function<void()> halt) {
    halt_after_ = n;
    halt_ = std::move(halt);
  }

  // The calls of a kind so far, failed ones included.
  int64_t Calls(Operation operation) const;
  // The file operations carried out so far, of any kind.
  int64_t TotalCalls() const { return total_; }
  // The calls the plan made fail or cut short, in call order.
  const std::vector<InjectedFault>& Injected() const { return injected_; }
  bool Halted() const { return halted_; }
  // The files opened or created through this platform and not closed yet,
  // by the names they were opened with.
  std::vector<std::string> OpenFiles() const;

  using Platform::Create;
  std::optional<File> Open(std::string_view name, Access access) override;
  std::optional<File> OpenToWriteOver(std::string_view name) override;
  // An input's open counts, and fails, as an open.
  std::optional<File> OpenStream(std::string_view path) override;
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
  bool TakeOwnership(File file, File model, bool permission_bits) override;
  bool SameFile(File file, std::string_view name) override;
  bool SetFileTimeByName(std::string_view name, PackedDateTime stamp) override;
  bool Delete(std::string_view name) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Replace(std::string_view from, std::string_view to) override;
  LinkOutcome Link(std::string_view existing, std::string_view new_name) override;
  // A look-up of one name: planned and counted as a search.
  bool Exists(std::string_view name) override;
  std::vector<std::string> FindMatches(std::string_view pattern) override;
  SyncOutcome SyncDirectory(std::string_view directory) override;
  bool SyncWrittenFiles(std::string_view directory) override;
  LockOutcome LockDirectory(std::string_view directory) override;
  // A call the plan made fail failed for "Input/output error".
  Failure LastFailure() override;

 private:
  enum class Verdict { kPass, kFail, kShort };
  struct Planned {
    FaultPlan plan;
    int64_t matched = 0;  // the calls it matched so far
  };
  struct OpenFile {
    std::string name;
    bool writable = false;
  };

  // Counts a call and tells how the plans want it to go; `moved` gets the
  // bytes a short transfer moves of `count`.
  Verdict Next(Operation operation, std::string_view name, bool writable,
               size_t count = 0, size_t* moved = nullptr);
  Verdict Next(Operation operation, File file, size_t count = 0, size_t* moved = nullptr);
  // Counts a call carried out, and halts after the planned one.
  void Done();
  void Opened(std::optional<File> file, std::string_view name, bool writable);

  std::vector<Planned> plans_;
  std::map<Operation, int64_t> calls_;
  std::vector<InjectedFault> injected_;
  std::map<int32_t, OpenFile> open_;
  bool links_unsupported_ = false;
  int64_t total_ = 0;
  int64_t halt_after_ = -1;
  std::function<void()> halt_;
  bool halted_ = false;
  // The last call counted failed by the plan, not below.
  bool last_injected_ = false;
};

}  // namespace orbcull::platform
