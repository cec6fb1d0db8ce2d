// The records every job is described by: progress updates, the run context,
// the outcome of a run, and the stored job with its page-facing snapshot.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/runtime/cancel_flag.hpp"

namespace corvanthel::jobs {

// One declared option key as read: the text sent (none: absent) and the value taken, as text.
struct ReadOption {
  std::string key;
  std::optional<std::string> sent;
  std::string value;
};

// The outcome of one job. Every field is always written to JSON, in declaration order.
struct RunResult {
  bool ok = false;
  bool cancelled = false;
  std::string message;
  std::string summary;
  std::string output_path;
  std::int32_t output_count = 0;
  std::int64_t bytes_before = 0;
  std::int64_t bytes_after = 0;
  std::int32_t files_discovered = 0;
  std::vector<std::string> file_names;
  std::vector<std::int64_t> file_bytes_before;
  std::vector<std::int64_t> file_bytes_after;
  // A note on each finished file beside file_names (empty for none); empty when no file has one.
  std::vector<std::string> file_notes;
  std::vector<std::string> pending_input_paths;
  std::vector<std::string> pending_input_names;
  std::vector<std::int64_t> pending_input_bytes;
  std::vector<std::string> skipped_file_names;
  // Why each skipped file was skipped, in the same order; empty when the tool gives no reasons.
  std::vector<std::string> skipped_file_reasons;
  std::string output_root;
  std::vector<std::string> pending_urls;
  std::int32_t resume_url_index = 0;
  // A dry run of a known tool: every option it declares as read, and the option keys sent that
  // it does not read, in key order.
  std::vector<ReadOption> read_options;
  std::vector<std::string> ignored_options;
  // The tool's own record, written under `payload_key`: the key its entry declares, set when
  // the entry's run returns.
  std::optional<Json> payload;
  std::string payload_key;
};

// The keys every run result ends with, one per tool that declares a payload, in the tool
// list's order; each is null but the result's own.
using ResultPayloadKeys = std::span<const std::string_view>;

Json run_result_json(const RunResult& result, ResultPayloadKeys payload_keys);

// "Ignored options not used by this tool: {keys, joined by ", "}." (an empty key written as
// ""); empty for no key.
std::string ignored_options_text(const std::vector<std::string>& keys);

// Adds what a dry run read to `out`: "read_options" (each {"key", "sent" (null when absent),
// "value"}), "ignored_options" and "ignored_options_text".
void add_read_options_json(Json& out, const std::vector<ReadOption>& read,
                           const std::vector<std::string>& ignored);

// ok false, cancelled false, `message` as both message and summary, everything else empty.
RunResult failed_run_result(std::string message);
// As failed_run_result, with cancelled true.
RunResult cancelled_run_result(const std::string& message);

// One progress update.
struct JobProgress {
  std::string message;
  float progress = 0.0F;
  std::optional<std::uint32_t> completed_files;
  std::optional<std::uint32_t> total_files;
  std::optional<std::string> current_file;
  std::optional<float> current_file_progress;
  std::optional<std::int64_t> bytes_saved;
};

// An update with a message and fraction only.
inline JobProgress progress_at(std::string message, float fraction) {
  JobProgress update;
  update.message = std::move(message);
  update.progress = fraction;
  return update;
}

// Takes each update; cannot fail. Called on the job's own thread.
using ProgressSink = std::function<void(const JobProgress&)>;

// The sink that drops every update.
void ignore_progress(const JobProgress& progress);

// What a running tool receives beside its options. The sink and flag outlive the run.
struct JobContext {
  ProgressSink progress = ignore_progress;
  runtime::CancelFlag cancel;
  bool dry_run = false;

  void report(const JobProgress& update) const {
    if (progress) {
      progress(update);
    }
  }
  bool is_cancelled() const { return cancel.is_cancelled(); }
};

enum class JobState { running, finished, cancelled, failed };

struct JobStatus {
  JobState state = JobState::running;
  std::string failure_message;  // only for failed

  static JobStatus running() { return {JobState::running, {}}; }
  static JobStatus finished() { return {JobState::finished, {}}; }
  static JobStatus cancelled() { return {JobState::cancelled, {}}; }
  static JobStatus failed(std::string message) { return {JobState::failed, std::move(message)}; }
};

// "running", "finished", "cancelled" or "failed".
const char* state_word(JobState state);

// The one job the job manager keeps.
struct JobRecord {
  JobProgress live;
  std::string tool_id;
  std::optional<RunResult> result;
  JobStatus status;
  runtime::CancelFlag cancel;
};

// The job as the page sees it.
struct JobSnapshot {
  std::string tool_id;
  std::string state;
  JobProgress progress;
  std::optional<RunResult> result;
};

Json snapshot_json(const JobSnapshot& snapshot, ResultPayloadKeys payload_keys);

// The text snapshot_json(...).dump() gives for a running snapshot of the update, written from
// the update itself: a progress report copies nothing it does not write. Text that is not
// valid UTF-8 is written with U+FFFD in place of its bad bytes.
std::string running_snapshot_text(std::string_view tool_id, const JobProgress& progress);

}  // namespace corvanthel::jobs
