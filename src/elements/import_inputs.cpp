// The import's inputs: each opened by its name as given, its format found
// from its first bytes, then its sets read, checked and merged.
#include <algorithm>
#include <cstring>
#include <string>

#include "elements/import_steps.h"
#include "elements/values.h"

namespace orbcull::elements {

namespace {

// Bytes of an input looked at to find its format before anything is
// written; the same bytes are read again, not from the input, in the pass.
constexpr size_t kProbeBytes = 64 * 1024;
constexpr size_t kMaxProbeBytes = 4 * 1024 * 1024;

int64_t ReadInputBytes(platform::Platform& platform, const ImportInput& input,
                       char* buffer, size_t size) {
  return input.file ? platform.Read(*input.file, buffer, size)
                    : platform.ReadInput(buffer, size);
}

// Reads more of an input's first bytes, up to `limit` in all; false when
// the input cannot be read.
bool ReadPrefix(platform::Platform& platform, ImportInput& input, size_t limit) {
  size_t used = input.prefix.size();
  input.prefix.resize(limit);
  while (used < limit) {
    const int64_t got =
        ReadInputBytes(platform, input, input.prefix.data() + used, limit - used);
    if (got < 0) return false;
    if (got == 0) {
      input.ended_in_prefix = true;
      break;
    }
    used += static_cast<size_t>(got);
  }
  input.prefix.resize(used);
  return true;
}

// Serves the prefix's bytes not yet served from `served` on; 0 once all
// are served.
size_t ServePrefix(const ImportInput& input, size_t& served, char* buffer, size_t size) {
  const size_t n = std::min(size, input.prefix.size() - served);
  std::memcpy(buffer, input.prefix.data() + served, n);
  served += n;
  return n;
}

// What the readers make of the first bytes alone: they are handed the
// prefix, and an input that goes on beyond it is cut there.
ReadReport ReadPrefixOnly(SetReader read_sets, const ImportInput& input) {
  size_t served = 0;
  const ReadBytes prefix_only = [&](char* buffer, size_t size) -> int64_t {
    if (served == input.prefix.size()) return input.ended_in_prefix ? 0 : -1;
    return static_cast<int64_t>(ServePrefix(input, served, buffer, size));
  };
  const SetSink ignore{[](const ElementSet&) {}, [](uint64_t, std::string_view) {}};
  return read_sets(prefix_only, ignore);
}

// Opens an input by its name as given and finds its format from its first
// bytes, reading more of them where the readers need more to tell (a long
// run of comment lines). False when the input cannot be opened or read,
// with the system's reason in `input.failure`.
bool OpenInput(platform::Platform& platform, SetReader read_sets, ImportInput& input) {
  if (input.argument != "-") {
    input.file = platform.OpenStream(input.argument);
    if (!input.file) {
      input.failure = platform.LastFailure().reason;
      return false;
    }
  }
  for (size_t limit = kProbeBytes;; limit *= 2) {
    if (!ReadPrefix(platform, input, limit)) {
      input.failure = platform.LastFailure().reason;
      return false;
    }
    const ReadReport report = ReadPrefixOnly(read_sets, input);
    input.format = report.format;
    input.readable = report.outcome != ReadOutcome::kUnsupportedFormat;
    const bool cut_before_the_format =
        report.format == Format::kUnknown && report.outcome == ReadOutcome::kReadFailed;
    if (!cut_before_the_format || input.ended_in_prefix || limit >= kMaxProbeBytes) {
      return true;
    }
  }
}

// One set as the import takes it: refused when its epoch lies too far
// ahead, else merged, and written when newer.
void TakeSet(RunState& state, const ImportInput& input, const ElementSet& set,
             CatalogTable& table, int32_t first_too_late, Counts& counts,
             const SetSink& sink) {
  const std::string too_late =
      CheckEpochAhead(set, EpochName(input.format), first_too_late);
  if (!too_late.empty()) {
    sink.on_rejected(set.line, too_late);
    return;
  }
  ++counts.read;
  const std::optional<satdb::SatelliteRecord> record = MergeSet(table, set);
  if (!record) {
    ++counts.not_newer;
    return;
  }
  ++counts.added;
  WriteAddedRecord(state, *record);
}

void AddCounts(Counts& total, const Counts& counts) {
  total.read += counts.read;
  total.added += counts.added;
  total.not_newer += counts.not_newer;
  total.rejected += counts.rejected;
}

}  // namespace

StepEnd OpenInputs(RunState& state, SetReader read_sets) {
  for (ImportInput& input : state.inputs) {
    if (!OpenInput(state.platform, read_sets, input))
      return Stop(state, kImportInputUnreadable, input.shown + ": " + input.failure);
    if (input.format == Format::kUnknown)
      return Stop(state, kImportUnknownFormat, input.shown + ": no known format");
    if (!input.readable) {
      return Stop(state, kImportUnknownFormat,
                  input.shown + ": " + std::string(FormatName(input.format)) +
                      ", a format this build does not read");
    }
  }
  return std::nullopt;
}

StepEnd ImportInputSets(RunState& state, ImportInput& input, SetReader read_sets,
                        CatalogTable& table, int32_t first_too_late, Counts& total) {
  platform::Platform& platform = state.platform;
  Counts counts;
  size_t served = 0;
  const ReadBytes read = [&](char* buffer, size_t size) -> int64_t {
    if (served < input.prefix.size())
      return static_cast<int64_t>(ServePrefix(input, served, buffer, size));
    if (input.ended_in_prefix) return 0;
    const int64_t got = ReadInputBytes(platform, input, buffer, size);
    if (got < 0) input.failure = platform.LastFailure().reason;
    return got;
  };
  SetSink sink;
  sink.on_rejected = [&](uint64_t line, std::string_view reason) {
    ++counts.read;
    ++counts.rejected;
    Say(platform, input.shown + ":" + Number(line) + ": " + std::string(reason) + "\n");
  };
  sink.on_set = [&](const ElementSet& set) {
    TakeSet(state, input, set, table, first_too_late, counts, sink);
  };
  const ReadReport report = read_sets(read, sink);
  if (report.outcome == ReadOutcome::kReadFailed) {
    return Stop(
        state, kImportInputUnreadable,
        input.shown + ": " +
            (input.failure.empty() ? "cannot be read to its end" : input.failure));
  }
  if (report.outcome != ReadOutcome::kRead)
    return Stop(state, kImportUnknownFormat, input.shown + ": no known format");
  // The sets came to their end: the input's file is not needed again.
  if (input.file) platform.Close(*input.file);
  input.file.reset();
  state.reports.push_back(InputReport{input.shown, input.format, counts});
  AddCounts(total, counts);
  return std::nullopt;
}

}  // namespace orbcull::elements
