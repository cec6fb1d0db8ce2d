/*
 * Builds the JSON forms of job results and snapshots and makes the results of failed and cancelled
 * runs. write_snapshot fixes the snapshot's fields once for two writers: snapshot_json fills a
 * Json tree through one, and running_snapshot_text writes straight to text through the other. When
 * a text is not valid UTF-8, the text form starts again with the tree writer and replaces the bad
 * bytes. A new snapshot field belongs in write_snapshot, so that both forms gain it.
 */
#include "core/jobs/job_records.hpp"

#include <charconv>
#include <utility>

namespace corvanthel::jobs {

namespace {

// Null unless the result carries a payload under exactly this key.
Json payload_json(const RunResult& result, std::string_view key) {
  if (!result.payload || result.payload_key != key) {
    return nullptr;
  }
  return *result.payload;
}

}  // namespace

Json run_result_json(const RunResult& result, ResultPayloadKeys payload_keys) {
  Json out = Json::object();
  out["ok"] = result.ok;
  out["cancelled"] = result.cancelled;
  out["message"] = result.message;
  out["summary"] = result.summary;
  out["output_path"] = result.output_path;
  out["output_count"] = result.output_count;
  out["bytes_before"] = result.bytes_before;
  out["bytes_after"] = result.bytes_after;
  out["files_discovered"] = result.files_discovered;
  out["file_names"] = result.file_names;
  out["file_bytes_before"] = result.file_bytes_before;
  out["file_bytes_after"] = result.file_bytes_after;
  out["file_notes"] = result.file_notes;
  out["pending_input_paths"] = result.pending_input_paths;
  out["pending_input_names"] = result.pending_input_names;
  out["pending_input_bytes"] = result.pending_input_bytes;
  out["skipped_file_names"] = result.skipped_file_names;
  out["skipped_file_reasons"] = result.skipped_file_reasons;
  out["output_root"] = result.output_root;
  out["pending_urls"] = result.pending_urls;
  out["resume_url_index"] = result.resume_url_index;
  add_read_options_json(out, result.read_options, result.ignored_options);
  // Every known payload key is written, so a reader finds them all present: with keys "a" and "b"
  // and a payload under "b", "a" is null. A payload whose key is not in the list is left out.
  for (const std::string_view key : payload_keys) {
    out[key] = payload_json(result, key);
  }
  return out;
}

// The keys "dpi" and "" give: Ignored options not used by this tool: dpi, "". No keys give an
// empty text, not a sentence with an empty list.
std::string ignored_options_text(const std::vector<std::string>& keys) {
  if (keys.empty()) {
    return {};
  }
  std::string text = "Ignored options not used by this tool: ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    text += i == 0 ? "" : ", ";
    text += keys[i].empty() ? "\"\"" : keys[i];
  }
  return text + ".";
}

void add_read_options_json(Json& out, const std::vector<ReadOption>& read,
                           const std::vector<std::string>& ignored) {
  Json listed = Json::array();
  for (const ReadOption& option : read) {
    Json entry = Json::object();
    entry["key"] = option.key;
    // Null marks an option that was not sent, which differs from one sent as an empty text.
    entry["sent"] = option.sent ? Json(*option.sent) : Json(nullptr);
    entry["value"] = option.value;
    listed.push_back(std::move(entry));
  }
  out["read_options"] = std::move(listed);
  out["ignored_options"] = ignored;
  out["ignored_options_text"] = ignored_options_text(ignored);
}

RunResult failed_run_result(std::string message) {
  RunResult result;
  // The copy must come before the move on the next line, or the summary would be empty.
  result.summary = message;
  result.message = std::move(message);
  return result;
}

RunResult cancelled_run_result(const std::string& message) {
  RunResult result;
  result.cancelled = true;
  result.message = message;
  result.summary = message;
  return result;
}

void ignore_progress(const JobProgress& /*progress*/) {}

const char* state_word(JobState state) {
  switch (state) {
    case JobState::running:
      return "running";
    case JobState::finished:
      return "finished";
    case JobState::cancelled:
      return "cancelled";
    case JobState::failed:
      return "failed";
  }
  // Reached only by a value outside the enum, which is reported as failed.
  return "failed";
}

namespace {

// The snapshot's fields in the order the page reads them, handed to `out` one by one: `text`
// for a text, `number` for a count, `value` for any other value.
template <typename Writer>
void write_snapshot(Writer& out, std::string_view tool_id, std::string_view state,
                    const JobProgress& live, Json result) {
  out.text("tool_id", tool_id);
  out.text("state", state);
  // Progress and result are written every time, while the optional fields below are left out when
  // unset and do not appear as null.
  out.value("progress", progress_json(live.progress));
  out.text("message", live.message);
  if (live.completed_files) {
    out.number("completed_files", *live.completed_files);
  }
  if (live.total_files) {
    out.number("total_files", *live.total_files);
  }
  if (live.current_file) {
    out.text("current_file", *live.current_file);
  }
  if (live.bytes_saved) {
    out.number("bytes_saved", *live.bytes_saved);
  }
  if (live.current_file_progress) {
    out.value("current_file_progress", progress_json(*live.current_file_progress));
  }
  out.value("result", std::move(result));
}

// Into a Json object.
struct JsonWriter {
  Json out = Json::object();

  void text(std::string_view key, std::string_view value) { out[key] = value; }
  void number(std::string_view key, std::int64_t value) { out[key] = value; }
  void value(std::string_view key, Json value) { out[key] = std::move(value); }
};

// Straight into the text Json::dump would give: a report goes out for every file of a scan,
// and a Json tree would cost more than the rest of the report. `is_text` turns false on a
// text that is not valid UTF-8, which dump would refuse.
struct TextWriter {
  std::string out;
  bool is_text = true;

  // An empty `out` means this is the first field, so the opening brace is written here; the
  // closing one is left to running_snapshot_text. Names are written without escaping, so they must
  // need none.
  void key(std::string_view name) {
    out += out.empty() ? "{\"" : ",\"";
    out += name;
    out += "\":";
  }
  void text(std::string_view name, std::string_view value) {
    key(name);
    // After the first bad text no more texts are appended, since the output will be thrown away.
    is_text = is_text && append_json_string(out, value);
  }
  void number(std::string_view name, std::int64_t value) {
    key(name);
    // The longest 64-bit value, -9223372036854775808, has 20 characters, so to_chars cannot run
    // out of room and its error needs no check.
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
  }
  void value(std::string_view name, const Json& value) {
    key(name);
    out += value.dump();
  }
};

}  // namespace

// The result is null until the job has one; the payload keys matter only once it does.
Json snapshot_json(const JobSnapshot& snapshot, ResultPayloadKeys payload_keys) {
  JsonWriter writer;
  write_snapshot(writer, snapshot.tool_id, snapshot.state, snapshot.progress,
                 snapshot.result ? run_result_json(*snapshot.result, payload_keys) : Json(nullptr));
  return std::move(writer.out);
}

std::string running_snapshot_text(std::string_view tool_id, const JobProgress& progress) {
  const std::string_view state = state_word(JobState::running);
  TextWriter writer;
  // The reserve only spares regrowth; escaped or longer texts still fit because the string grows.
  writer.out.reserve(160 + progress.message.size() + progress.current_file.value_or("").size());
  write_snapshot(writer, tool_id, state, progress, nullptr);
  // The partial text is unusable by now, so the whole snapshot is built again from the start.
  if (!writer.is_text) {
    // Bytes that are no UTF-8 are each written as U+FFFD.
    JsonWriter json;
    write_snapshot(json, tool_id, state, progress, nullptr);
    return json.out.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // Closes the object that the first key() call opened.
  writer.out += '}';
  return std::move(writer.out);
}

}  // namespace corvanthel::jobs
