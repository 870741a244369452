// The kinds of file operation of the platform interface, one per call that
// reaches the file system, so that a test can count them and plan a fault
// in any of them.
#pragma once

#include <string_view>

namespace orbcull::platform {

// Names platform calls by kind, so that code can hold a call as a value, walk the kinds through
// kOperations, ask MovesBytes whether a partial result is possible and print a kind with
// OperationName. The enumerators have no explicit values and count up from 0. A new kind needs an
// entry here, in kOperations and in OperationName, and in MovesBytes too if it returns a byte
// count.
enum class Operation {
  kOpen,
  kOpenToWriteOver,
  kCreate,
  kSeek,
  kRead,
  kWrite,
  kCopyRange,
  kSize,
  kCutToLength,
  kFlush,
  kSync,
  kClose,
  kGetFileTime,
  kSetFileTime,
  kTakeOwnership,
  kSameFile,
  kSetFileTimeByName,
  kDelete,
  kRename,
  kReplace,
  kLink,
  kFindMatches,
  kSyncDirectory,
  kSyncWrittenFiles,
  kLockDirectory,
};

// C++ cannot walk an enum by itself, so the kinds are listed again by hand, and the compiler does
// not notice one left out. The order is that of the enum, so an index equals the enumerator's
// value: kOpen at 0, kLockDirectory at 24.
inline constexpr Operation kOperations[] = {
    Operation::kOpen,
    Operation::kOpenToWriteOver,
    Operation::kCreate,
    Operation::kSeek,
    Operation::kRead,
    Operation::kWrite,
    Operation::kCopyRange,
    Operation::kSize,
    Operation::kCutToLength,
    Operation::kFlush,
    Operation::kSync,
    Operation::kClose,
    Operation::kGetFileTime,
    Operation::kSetFileTime,
    Operation::kTakeOwnership,
    Operation::kSameFile,
    Operation::kSetFileTimeByName,
    Operation::kDelete,
    Operation::kRename,
    Operation::kReplace,
    Operation::kLink,
    Operation::kFindMatches,
    Operation::kSyncDirectory,
    Operation::kSyncWrittenFiles,
    Operation::kLockDirectory,
};

// A call that moves bytes, which a fault may cut short.
constexpr bool MovesBytes(Operation operation) {
  // These calls return how many bytes they moved, which may be fewer than asked for. kCutToLength
  // changes a length but reports only success or failure, so it is not among them.
  return operation == Operation::kRead || operation == Operation::kWrite ||
         operation == Operation::kCopyRange;
}

// The name of the platform call: "Open", "SyncDirectory".
constexpr std::string_view OperationName(Operation operation) {
  // Without a default label, a compiler that warns about unhandled enumerators points here when a
  // kind is added. The views refer to string literals and stay valid for the whole run.
  switch (operation) {
    case Operation::kOpen:
      return "Open";
    case Operation::kOpenToWriteOver:
      return "OpenToWriteOver";
    case Operation::kCreate:
      return "Create";
    case Operation::kSeek:
      return "Seek";
    case Operation::kRead:
      return "Read";
    case Operation::kWrite:
      return "Write";
    case Operation::kCopyRange:
      return "CopyRange";
    case Operation::kSize:
      return "Size";
    case Operation::kCutToLength:
      return "CutToLength";
    case Operation::kFlush:
      return "Flush";
    case Operation::kSync:
      return "Sync";
    case Operation::kClose:
      return "Close";
    case Operation::kGetFileTime:
      return "GetFileTime";
    case Operation::kSetFileTime:
      return "SetFileTime";
    case Operation::kTakeOwnership:
      return "TakeOwnership";
    case Operation::kSameFile:
      return "SameFile";
    case Operation::kSetFileTimeByName:
      return "SetFileTimeByName";
    case Operation::kDelete:
      return "Delete";
    case Operation::kRename:
      return "Rename";
    case Operation::kReplace:
      return "Replace";
    case Operation::kLink:
      return "Link";
    case Operation::kFindMatches:
      return "FindMatches";
    case Operation::kSyncDirectory:
      return "SyncDirectory";
    case Operation::kSyncWrittenFiles:
      return "SyncWrittenFiles";
    case Operation::kLockDirectory:
      return "LockDirectory";
  }
  // Reached only by a value that is no enumerator, such as 25 cast to Operation.
  return "?";
}

}  // namespace orbcull::platform
