/*
 * Turns the state of an in-memory machine into snapshots that can be compared before and after a
 * run. Inside and Outside list names and let EntryOf gather each file's bytes, stamp and links.
 * BackupBytes puts the slot's name into the contents, so a backup that moved can still be
 * recognised.
 */
#include "support/sweep_machine.h"

namespace orbcull::test {

namespace {

using platform::MemoryPlatform;

Entry EntryOf(const MemoryPlatform& m, const std::string& full) {
  Entry entry;
  entry.bytes = m.Contents(full);
  // A file without a time gets the default stamp.
  const platform::PackedDateTime time = m.Time(full).value_or(platform::PackedDateTime{});
  entry.date = time.date;
  entry.time = time.time;
  entry.links = m.LinkCount(full);
  entry.symbolic_link = m.SymbolicLinkTarget(full);
  return entry;
}

}  // namespace

std::string BackupBytes(int slot) {
  return "the generation laid out as " + BackupName(slot) + "\r\n";
}

Snapshot Inside(const MemoryPlatform& memory) {
  Snapshot snapshot;
  for (const std::string& name : memory.List("db")) {
    snapshot[name] = EntryOf(memory, kSweepDirectory + name);
  }
  return snapshot;
}

Snapshot Outside(const MemoryPlatform& memory) {
  Snapshot snapshot;
  for (const std::string& top : memory.List(".")) {
    // Only the name is recorded here, so a top-level entry that appears or vanishes shows; the
    // contents of db are left to Inside.
    snapshot["./" + top] = Entry{};
    if (top == "db") continue;
    for (const std::string& name : memory.List(top)) {
      // Its bytes and date count; its names go with the links in the
      // directory that the run replaces.
      snapshot[top + "/" + name] = EntryOf(memory, top + "\\" + name);
      snapshot[top + "/" + name].links = 0;
    }
  }
  return snapshot;
}

std::string ModeName(platform::FaultMode mode) {
  switch (mode) {
    case platform::FaultMode::kFail:
      return "failed";
    case platform::FaultMode::kShortTransfer:
      return "short";
    case platform::FaultMode::kPersistent:
      return "failing from";
  }
  return "?";
}

}  // namespace orbcull::test
