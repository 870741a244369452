// The run of orbcull-import: the command line, the inputs opened and their
// formats found, the directory locked, the database read once into the
// table of catalog numbers, the sets merged in input order, the new
// database written, synced and swapped in with the backup rotation, and
// the exit code that tells the caller how the run went.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "elements/element_set.h"
#include "platform/platform.h"

namespace orbcull::elements {

inline constexpr std::string_view kImportVersion = "orbcull-import 1.0.0";

enum ImportExit : int {
  kImportDone = 0,          // every set added or not newer
  kImportSomeRejected = 1,  // some sets rejected, the rest imported
  kImportUsage = 2,         // a wrong command line
  kImportInputUnreadable = 3,
  kImportUnknownFormat = 4,
  kImportLocked = 5,  // another run holds the directory, or no lock
  kImportDatabaseUnreadable = 6,
  kImportNotWritten = 7,   // the new database could not be written whole
  kImportNotReplaced = 8,  // the new database did not take SATEL.DAT's place
  kImportOutOfMemory = 203,
};
// Every exit code from 3 up leaves SATEL.DAT and its backups as they were:
// a rotation that could not swap is undone.

// The readers of the element-set formats, as ReadElementSets gives them.
using SetReader = ReadReport (*)(const ReadBytes& read, const SetSink& sink);

// One whole run with the command-line arguments after the program name.
int RunImport(platform::Platform& platform, const std::vector<std::string>& arguments,
              SetReader read_sets);

}  // namespace orbcull::elements
