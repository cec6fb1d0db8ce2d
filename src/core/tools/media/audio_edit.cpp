// "audio_edit": operations, templates, checks, the filter chain, planning and both runs.
#include "core/tools/media/audio_edit.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "core/json.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/media_batch.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/common/run_totals.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

using Kind = AudioEditOperationKind;

// The position of a name here is cast straight to AudioEditOperationKind in read_field, so this
// order has to match the order of the enumerators. A new kind needs its name at the same position
// as its enumerator.
constexpr std::array<std::string_view, 7> kKindNames = {
    "trim", "volume", "normalize", "merge", "fade", "remove_silence", "speed"};

// The position is the field index that read_field switches on: 0 is the kind, 1 and 2 are texts, 3
// to 8 are numbers. It is also the element order of the array form in read_operation, so moving a
// name changes what a sent array means.
constexpr std::array<std::string_view, 9> kFieldNames = {
    "kind",         "trim_start",       "trim_duration",
    "volume_percent", "fade_in_seconds", "fade_out_seconds",
    "threshold_db", "minimum_silence_seconds", "speed_multiplier"};

constexpr const char* kNoAudioToEditText = "Add an audio file or folder to get started.";
constexpr const char* kNoFolderText = "Choose the folder where the edited audio files should be saved.";
constexpr const char* kNoneEditedText =
    "None of the selected audio files could be edited. Check your files and try again.";
constexpr const char* kTooFewJoinedText =
    "Not enough audio files could be combined. Check your files and try again.";

// For "echo" this gives: unknown variant `echo`, expected one of `trim`, `volume` and so on to
// `speed`, the names in table order.
std::string unknown_kind_text(std::string_view name) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    text += (i == 0 ? "`" : ", `") + std::string(kKindNames[i]) + "`";
  }
  return text;
}

// Stores one JSON value into the field at `index` of kFieldNames and answers with an error when
// the JSON type does not fit. The index must stay below 9, which both callers in read_operation
// ensure. Ranges are not looked at here; validate_audio_edit_operation does that during planning.
Result<void> read_field(std::size_t index, const Json& value, AudioEditOperation& operation) {
  switch (index) {
    case 0: {
      if (!value.is_string()) {
        return make_error(json_invalid_type_text(value, "a string"));
      }
      const std::string name = value.get<std::string>();
      // Names are matched exactly, so "Trim" is refused where "trim" is taken.
      const auto found = std::find(kKindNames.begin(), kKindNames.end(), name);
      if (found == kKindNames.end()) {
        return make_error(unknown_kind_text(name));
      }
      operation.kind = static_cast<Kind>(found - kKindNames.begin());
      return {};
    }
    // The trim times stay text as typed. They are parsed later, so an empty or malformed time
    // passes here and gets its own message from validate_audio_edit_operation.
    case 1:
    case 2: {
      if (!value.is_string()) {
        return make_error(json_invalid_type_text(value, "a string"));
      }
      (index == 1 ? operation.trim_start : operation.trim_duration) = value.get<std::string>();
      return {};
    }
    default: {
      // Integers pass as well as fractions, so both 125 and 125.0 are taken for a volume.
      if (!value.is_number()) {
        return make_error(json_invalid_type_text(value, "f64"));
      }
      // The targets follow kFieldNames from index 3 on: index 3 is volume_percent at slot 0, index
      // 8 is speed_multiplier at slot 5. A number field added to one list must be added at the
      // same place in the other.
      double* const targets[] = {&operation.volume_percent,  &operation.fade_in_seconds,
                                 &operation.fade_out_seconds, &operation.threshold_db,
                                 &operation.minimum_silence_seconds, &operation.speed_multiplier};
      *targets[index - 3] = value.get<double>();
      return {};
    }
  }
}

// Takes an operation in two shapes: an object with named fields, or an array whose elements follow
// kFieldNames. Fields that are not sent keep the defaults of AudioEditOperation. For example
// ["volume", "", "", 125] sets the kind, two empty trim texts and, through index 3, volume_percent
// to 125.
Result<AudioEditOperation> read_operation(const Json& element) {
  AudioEditOperation operation;
  if (element.is_object()) {
    bool has_kind = false;
    for (const auto& [key, value] : element.items()) {
      const auto found = std::find(kFieldNames.begin(), kFieldNames.end(), key);
      if (found == kFieldNames.end()) {
        // Unknown keys are passed over, so extra data in a stored operation does not make it
        // unreadable.
        continue;
      }
      const auto index = static_cast<std::size_t>(found - kFieldNames.begin());
      has_kind = has_kind || index == 0;
      auto read = read_field(index, value, operation);
      if (!read) {
        return std::move(read).take_error();
      }
    }
    // Asked after the loop because the kind may come at any place among the keys. An object such
    // as {"volume_percent": 125} ends here with the missing field error.
    if (!has_kind) {
      return make_error(json_missing_field_text("kind"));
    }
    return operation;
  }
  if (element.is_array()) {
    if (element.empty()) {
      return make_error(json_missing_field_text("kind"));
    }
    // A shorter array is fine, a longer one is not. The limit also keeps the index handed to
    // read_field inside its table of targets.
    if (element.size() > kFieldNames.size()) {
      return make_error(json_invalid_length_text(element.size(), kFewerArrayElements));
    }
    for (std::size_t index = 0; index < element.size(); ++index) {
      auto read = read_field(index, element[index], operation);
      if (!read) {
        return std::move(read).take_error();
      }
    }
    return operation;
  }
  return make_error(json_invalid_type_text(element, "struct AudioEditOperation"));
}

// The reader's own words, without the library's bracketed code.
std::string reader_fault(const std::exception& error) {
  // The JSON library starts its messages with a code in brackets, such as
  // "[json.exception.parse_error.101] ". The text after the first "] " is kept; a message without
  // that start stays whole.
  std::string_view what = error.what();
  if (text::starts_with(what, "[")) {
    const std::size_t end = what.find("] ");
    if (end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
  }
  // Copied into a string because the view points into the exception, which is gone once the catch
  // block ends.
  return std::string(what);
}

Error operations_fault(const std::string& description) {
  return make_error("Could not read edit operations: " + description);
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// The rate every audio encoder accepts, for an input whose rate is not known.
constexpr int kFallbackSampleRate = 48000;

// The input's length through the list: known, or unknown once an operation hides it.
void carry_length(const AudioEditOperation& operation, std::optional<double>& seconds) {
  // An unknown length stays unknown to the end of the list, even past a trim with a stated
  // duration, since the audio may run out before that duration does.
  if (!seconds) {
    return;
  }
  switch (operation.kind) {
    case Kind::trim: {
      const double start = parse_strict_decimal(trimmed(operation.trim_start)).value_or(0.0);
      const double duration = parse_strict_decimal(trimmed(operation.trim_duration)).value_or(0.0);
      // The result is the shorter of the wanted duration and what remains after the start. With 10
      // seconds of audio, a start of 4 and a duration of 8, 6 seconds remain, so the length
      // becomes 6. A start past the end gives 0.
      seconds = std::min(duration, std::max(*seconds - start, 0.0));
      return;
    }
    case Kind::speed:
      // 60 seconds at a multiplier of 1.5 become 40. The test on the multiplier keeps a zero or
      // negative value from giving an infinite or negative length; the length is then unknown.
      seconds = operation.speed_multiplier > 0 ? std::optional<double>(*seconds /
                                                                       operation.speed_multiplier)
                                               : std::nullopt;
      return;
    case Kind::remove_silence:
      // How much silence goes depends on the sound itself, so nothing after this step can rely on
      // a length.
      seconds.reset();
      return;
    default:
      return;
  }
}

// Turns one operation into its piece of the "-af" chain, with `seconds` the length the audio has
// at that point of the list, not the length of the input file. An empty text means that there is
// nothing to add, as for a merge, which run_merge_flow does with a separate ffmpeg run.
std::string operation_filter(const AudioEditOperation& operation,
                             const std::optional<double>& seconds,
                             const std::optional<int>& sample_rate) {
  switch (operation.kind) {
    case Kind::trim:
      // atrim leaves the timestamps as they were, so asetpts counts them anew from zero. Without
      // it a later fade, whose start is given from zero, would land at the wrong place.
      return "atrim=start=" + typed_number_text(trimmed(operation.trim_start)) +
             ":duration=" + typed_number_text(trimmed(operation.trim_duration)) +
             ",asetpts=N/SR/TB";
    case Kind::volume:
      // The volume filter takes a factor, not a percentage: 125 becomes 1.25.
      return "volume=" + number_text(operation.volume_percent / 100);
    case Kind::normalize:
      // loudnorm may work at a raised sample rate and hand that rate on. The aformat behind it
      // brings the audio back to the rate the caller chose, or to kFallbackSampleRate when the
      // input's rate is not known.
      return "loudnorm,aformat=sample_rates=" +
             std::to_string(sample_rate.value_or(kFallbackSampleRate));
    case Kind::merge:
      return {};
    case Kind::fade: {
      std::string parts;
      if (operation.fade_in_seconds > 0) {
        parts = "afade=t=in:st=0:d=" + number_text(operation.fade_in_seconds);
      }
      if (operation.fade_out_seconds > 0) {
        const std::string out_seconds = number_text(operation.fade_out_seconds);
        // A fade longer than the audio is cut to it, so that it still ends silent.
        std::string out =
            seconds && *seconds > 0
                ? "afade=t=out:st=" +
                      number_text(std::max(*seconds - operation.fade_out_seconds, 0.0)) +
                      ":d=" + number_text(std::min(operation.fade_out_seconds, *seconds))
                : "areverse,afade=t=in:st=0:d=" + out_seconds + ",areverse";
        parts += (parts.empty() ? "" : ",") + out;
      }
      return parts;
    }
    case Kind::remove_silence: {
      const std::string duration = number_text(operation.minimum_silence_seconds);
      const std::string threshold = number_text(operation.threshold_db);
      // start_periods=1 takes off the silence at the beginning. The negative stop_periods makes
      // the filter go on after each silence it cuts, so pauses in the middle are removed too and
      // not just the one at the end.
      return "silenceremove=start_periods=1:start_duration=" + duration +
             ":start_threshold=" + threshold + "dB:stop_periods=-1:stop_duration=" + duration +
             ":stop_threshold=" + threshold + "dB";
    }
    case Kind::speed:
      return "atempo=" + number_text(operation.speed_multiplier);
  }
  return {};
}

bool has_trim(const std::vector<AudioEditOperation>& operations) {
  return std::any_of(operations.begin(), operations.end(),
                     [](const AudioEditOperation& op) { return op.kind == Kind::trim; });
}

constexpr const char* kAudioTrimPastEndText = "The trim starts after the end of the audio.";

// kAudioTrimPastEndText when a trim of the list starts at or past the length the audio has
// there.
Result<void> check_trims_fit(const std::vector<AudioEditOperation>& operations,
                             std::optional<double> seconds) {
  // Each trim is compared with the length left by the operations before it. With 10 seconds of
  // audio, a trim of 0 to 4 followed by a trim starting at 5 is refused, because 4 seconds are
  // left when the second one is reached.
  for (const AudioEditOperation& operation : operations) {
    // From the point where the length is unknown no trim can be judged, so the rest of the list
    // passes. empty_edit_reason covers such trims with a reason for an empty output.
    if (!seconds) {
      return ok_result();
    }
    if (operation.kind == Kind::trim &&
        parse_strict_decimal(trimmed(operation.trim_start)).value_or(0.0) >= *seconds) {
      return make_error(kAudioTrimPastEndText);
    }
    carry_length(operation, seconds);
  }
  return ok_result();
}

// Why the edits of the list may leave no sound: the last of them that can, a silence removal or
// a trim where the length is not known; empty when none can.
std::string empty_edit_reason(const std::vector<AudioEditOperation>& operations,
                              std::optional<double> seconds) {
  // A later operation replaces the reason of an earlier one. For a silence removal followed by a
  // trim, the removal makes the length unknown, so the trim then sets its own text. A trim at a
  // known length gives no reason because check_trims_fit has already settled it.
  std::string reason;
  for (const AudioEditOperation& operation : operations) {
    if (operation.kind == Kind::remove_silence) {
      reason = "Nothing is left once the silence is removed.";
    } else if (operation.kind == Kind::trim && !seconds) {
      reason = kAudioTrimPastEndText;
    }
    carry_length(operation, seconds);
  }
  return reason;
}

// The edit's run: the input checked for sound and measured first when a trim or a fade-out
// needs its length; the written file must hold audio, as long as the edits make it when known.
Result<MediaFileRun> audio_edit_file_run(const fs::path& input, const fs::path& output,
                                         const std::vector<AudioEditOperation>& operations,
                                         const runtime::CancelFlag& cancel,
                                         const std::optional<fs::path>& ffprobe) {
  // One probe: the streams, the rate, and whether the header's length holds unmeasured.
  auto facts = check_media_facts(ffprobe, input, true, false);
  if (!facts) {
    return std::move(facts).take_error();
  }
  std::optional<double> seconds;
  // Without a trim or a fade-out no filter needs the length, so the measuring is left out and
  // `seconds` stays empty. The length expected of the output is then unknown too.
  if (has_fade_out(operations) || has_trim(operations)) {
    seconds = media_length_to_place(*facts, input, ffprobe, cancel);
  }
  if (auto fits = check_trims_fit(operations, seconds); !fits) {
    return std::move(fits).take_error();
  }
  // A copy is carried through the list because `seconds` must stay the input's length:
  // build_audio_filter_chain and empty_edit_reason carry it through the operations themselves, and
  // a length already carried would have each edit applied twice.
  std::optional<double> output_seconds = seconds;
  for (const AudioEditOperation& operation : operations) {
    carry_length(operation, output_seconds);
  }
  MediaFileRun run{.args = build_audio_edit_args(input, output, operations, seconds, facts->audio),
                   .expected = {.audio = true,
                                .seconds = output_seconds,
                                .empty_reason = empty_edit_reason(operations, seconds),
                                .audio_source = file_display_name(input)}};
  // A long loudness pass is followed by the header's length where none was measured.
  std::optional<double> seconds_to_follow = seconds ? seconds : facts->seconds;
  for (const AudioEditOperation& operation : operations) {
    carry_length(operation, seconds_to_follow);
  }
  // The length is captured by value because the function is called after this one has returned.
  run.length_to_follow = [seconds_to_follow] { return seconds_to_follow; };
  return run;
}

// check_audio_edit_request refuses more than one merge, which run_merge_flow relies on when it
// splits the list in two.
std::size_t merge_count(const std::vector<AudioEditOperation>& operations) {
  return static_cast<std::size_t>(
      std::count_if(operations.begin(), operations.end(),
                    [](const AudioEditOperation& op) { return op.kind == Kind::merge; }));
}

using PickedAudio = PickedMediaFile;

Result<std::vector<PickedAudio>> collect_audio_files(const std::vector<fs::path>& inputs) {
  Result<std::vector<PickedAudio>> gathered =
      gather_picked_media(inputs, runtime::InputKind::audio);
  if (!gathered) {
    return gathered;
  }
  std::vector<PickedAudio>& files = *gathered;
  // The sorted order becomes the order of plan.inputs. For a merge that is the order in which the
  // files are heard, and the first file also decides the extension of the merged output. The sort
  // is stable, so files that compare equal keep the order they were gathered in.
  std::stable_sort(files.begin(), files.end(), [](const PickedAudio& a, const PickedAudio& b) {
    return runtime::path_order_less(a.file, b.file);
  });
  return gathered;
}

// For a file found in a picked folder this is its path below that folder. It falls back to the
// bare file name when the file was picked by itself or does not lie below the root.
fs::path relative_name(const PickedAudio& picked) {
  if (picked.from_folder) {
    if (auto below = relative_below(picked.file, picked.root)) {
      return *below;
    }
  }
  return picked.file.has_filename() ? picked.file.filename() : picked.file;
}

// A work folder this job made inside the output folder: the plain name, else "-2", "-3", ...
Result<fs::path> make_work_folder(const fs::path& output_dir) {
  const fs::path first = output_dir / kAudioEditWorkFolder;
  std::error_code error;
  fs::create_directories(output_dir, error);
  for (int attempt = 1; !error && attempt <= 1000; ++attempt) {
    const fs::path candidate =
        attempt == 1 ? first
                     : output_dir / (std::string(kAudioEditWorkFolder) + "-" +
                                     std::to_string(attempt));
    // create_directory answers false without an error when the folder is already there, and the
    // loop moves on to the next number. A real error ends the loop through its condition. Taking
    // just a folder that this call created matters because remove_work_folder later deletes it
    // with all it holds.
    if (fs::create_directory(candidate, error)) {
      return candidate;
    }
  }
  // After 1000 taken names there is no system error to show, so one is set to give the message
  // below a cause.
  if (!error) {
    error = std::make_error_code(std::errc::file_exists);
  }
  return make_error("Could not create temporary audio workspace '" + text::path_to_text(first) +
                    "': " + error.message());
}

void remove_work_folder(const fs::path& folder, const std::vector<fs::path>& files) {
  (void)runtime::remove_temp_workspace(folder, files);
  // Clears what the first step leaves, such as merged-input.wav, which is not in the list of
  // premerge files. Errors are dropped, so a failed clean-up does not change the result of the
  // job.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// An input joined as it is holds sound that decodes: the join takes one whose sound does not
// as a file without sound, which adds nothing.
Result<void> check_joined_input(const std::optional<fs::path>& ffprobe, const fs::path& input) {
  // The streams are checked before the decoding, so a file with no audio stream gets that reason
  // and not one about its sound.
  if (auto streams = check_media_input(ffprobe, input, true, false); !streams) {
    return std::move(streams).take_error();
  }
  return check_sound_decodes(ffprobe, input);
}

// The files the join takes and those it passes over with their reasons; stopped when a stop
// came first.
struct JoinInputs {
  // failed_names and failed_reasons run in parallel: entry i of one belongs to entry i of the
  // other, and both are filled together.
  bool is_stopped = false;
  std::vector<fs::path> to_join;
  std::vector<std::string> failed_names;
  std::vector<std::string> failed_reasons;
};

// The share of the bar the edits before a merge take; the join and the edits after it share the
// rest.
constexpr double kPremergeShare = 0.4;

// Each input as it is (when no edit comes before the merge) or edited into a premerge file of
// `work`, listed in `premerge_files`.
JoinInputs gather_join_inputs(const AudioEditPlan& plan,
                              const std::vector<AudioEditOperation>& before, const fs::path& work,
                              const jobs::JobContext& context,
                              const std::optional<fs::path>& ffprobe,
                              std::vector<fs::path>& premerge_files) {
  JoinInputs inputs;
  // Counting from 1 gives the premerge files their numbers and makes k the count of files done
  // once this one ends. A file that fails is noted and the loop goes on; whether enough are left
  // is decided by run_merge_flow.
  for (std::size_t k = 1; k <= plan.inputs.size(); ++k) {
    const fs::path& input = plan.inputs[k - 1];
    if (context.is_cancelled()) {
      inputs.is_stopped = true;
      return inputs;
    }
    if (before.empty()) {
      if (Result<void> checked = check_joined_input(ffprobe, input); !checked) {
        inputs.failed_names.push_back(file_display_name(input));
        inputs.failed_reasons.push_back(checked.error());
      } else {
        inputs.to_join.push_back(input);
      }
      continue;
    }
    // Named by number and not after the input, so two inputs with the same file name in different
    // folders do not write to one file. The ".wav" ending makes audio_encoder_for choose 16-bit
    // PCM, which adds no lossy step before the join.
    const fs::path premerge = work / ("premerge-" + std::to_string(k) + ".wav");
    // Listed before ffmpeg runs, so that a file left by a failed or stopped run is in the clean-up
    // list as well.
    premerge_files.push_back(premerge);
    const std::size_t total = plan.inputs.size();
    const std::string name = file_display_name(input);
    const auto edited_by = [&](std::size_t done) {
      // The files share the first 0.4 of the bar evenly. With 4 files, the bar stands at 0.1 after
      // the first one and at 0.4 after the last.
      return media_file_progress("Editing " + name, done, total, name,
                                 kPremergeShare * static_cast<double>(done) /
                                     static_cast<double>(total));
    };
    const runtime::HelperOutcome outcome = run_audio_edit_ffmpeg(
        input, premerge, before, context, ffprobe, {},
        MediaProgressSpan{.opened = edited_by(k - 1), .next = edited_by(k)});
    if (outcome.is_cancelled()) {
      inputs.is_stopped = true;
      return inputs;
    }
    if (outcome.is_ok()) {
      inputs.to_join.push_back(premerge);
    } else {
      inputs.failed_names.push_back(file_display_name(input));
      inputs.failed_reasons.push_back(outcome.message);
    }
  }
  return inputs;
}

// `placed` unless it is the planned `output`, whose shown text is `shown`.
std::string same_output_path_or(const fs::path& placed, const fs::path& output,
                                const std::string& shown) {
  // Keeps the reported path equal to the text already made for the plan when the file landed where
  // it was planned, and makes a new text when it took another name.
  return runtime::same_output_path(placed, output) ? shown : text::path_to_text(placed);
}

constexpr const char* kJoiningText = "Combining the audio files";

// The length of the files joined: the sum of their stated lengths, none when one is unknown.
std::optional<double> joined_audio_seconds(const std::optional<fs::path>& ffprobe,
                                           const std::vector<fs::path>& files) {
  double total = 0;
  for (const fs::path& file : files) {
    const Result<MediaFacts> facts = probe_media_facts(ffprobe, file);
    // One file without a length makes the sum useless: a total that is too short would take the
    // bar to its end before the join is done.
    if (!facts || !facts->seconds) {
      return std::nullopt;
    }
    total += *facts->seconds;
  }
  return total;
}

// Builds the result of a merge: many inputs, one output. `output` is the place where the file
// really landed, which may differ from the planned one, so the sizes and the shown name are read
// from it.
jobs::RunResult combined_audio_result(const AudioEditPlan& plan, const fs::path& output,
                                      const std::string& output_path,
                                      const std::string& output_root, JoinInputs inputs) {
  jobs::RunResult result;
  result.ok = true;
  result.message = "Finished combining and editing the selected audio.";
  result.summary = plan.summary;
  result.output_path = output_path;
  result.output_count = 1;
  result.files_discovered = static_cast<std::int32_t>(plan.inputs.size());
  // The sizes count every picked input, also those the join passed over; the passed over ones are
  // listed separately with their reasons.
  for (const fs::path& input : plan.inputs) {
    result.file_bytes_before.push_back(file_bytes_or_zero(input));
    result.bytes_before += result.file_bytes_before.back();
  }
  result.bytes_after = file_bytes_or_zero(output);
  result.file_names = {file_display_name(output)};
  result.file_bytes_after = {result.bytes_after};
  result.skipped_file_names = std::move(inputs.failed_names);
  result.skipped_file_reasons = std::move(inputs.failed_reasons);
  result.output_root = output_root;
  return result;
}

// Edits every input with the operations before the merge, joins the results into one WAV file in a
// work folder, then runs the operations after the merge on that file. Once the work folder exists,
// each way out has to call remove_work_folder. The merge must be in the list and an output folder
// must be set; check_audio_edit_request sees to both.
jobs::RunResult run_merge_flow(const AudioEditOptions& options, const AudioEditPlan& plan,
                               const std::string& output_path, const std::string& output_root,
                               const jobs::JobContext& context,
                               const std::optional<fs::path>& ffprobe) {
  const auto merge_at = std::find_if(
      options.operations.begin(), options.operations.end(),
      [](const AudioEditOperation& op) { return op.kind == Kind::merge; });
  // For [trim, merge, fade] `before` holds the trim and `after` the fade; the merge itself is in
  // neither. With no merge in the list merge_at + 1 would lie past the end.
  const std::vector<AudioEditOperation> before(options.operations.begin(), merge_at);
  const std::vector<AudioEditOperation> after(merge_at + 1, options.operations.end());

  auto made = make_work_folder(*options.destination.folder);
  if (!made) {
    return jobs::failed_run_result(made.error());
  }
  const fs::path work = *made;
  const fs::path joined = work / "merged-input.wav";
  std::vector<fs::path> premerge_files;
  JoinInputs inputs = gather_join_inputs(plan, before, work, context, ffprobe, premerge_files);
  std::vector<fs::path>& to_join = inputs.to_join;
  std::vector<std::string>& failed_names = inputs.failed_names;
  std::vector<std::string>& failed_reasons = inputs.failed_reasons;
  if (inputs.is_stopped) {
    remove_work_folder(work, premerge_files);
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  // Asked after the checks and edits, because files the plan accepted can still fail there. Three
  // inputs of which two fail end here, with both reasons handed on.
  if (to_join.size() < 2) {
    remove_work_folder(work, premerge_files);
    jobs::RunResult failed = jobs::failed_run_result(kTooFewJoinedText);
    failed.skipped_file_names = std::move(failed_names);
    failed.skipped_file_reasons = std::move(failed_reasons);
    return failed;
  }
  if (context.is_cancelled()) {
    remove_work_folder(work, premerge_files);
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  // Read from the files that are really joined, so an input that was passed over has no say in the
  // rate or the channels.
  const AudioJoinFormat format = highest_audio_format(ffprobe, to_join);
  // The join, then the edits after it, each over half of what is left of the bar.
  const double joined_from = before.empty() ? 0.0 : kPremergeShare;
  const double joined_to = (joined_from + 1.0) / 2;
  const std::size_t total = plan.inputs.size();
  const auto at = [&](std::string message, double fraction) {
    return media_file_progress(std::move(message), total, total, file_display_name(joined),
                               fraction);
  };
  // The functions passed here hold references to to_join, ffprobe and context, so the progress
  // object must not outlive this function.
  const FfmpegProgress join_progress = follow_progress_between(
      {.opened = at(kJoiningText, joined_from), .next = at(kJoiningText, joined_to)},
      [&ffprobe, &to_join] { return joined_audio_seconds(ffprobe, to_join); },
      [&context](const jobs::JobProgress& update) { context.report(update); });
  const runtime::HelperOutcome join =
      run_ffmpeg_creating(joined, build_audio_join_args(to_join, joined, format), context.cancel,
                          {.audio = true}, join_progress);
  if (!join.is_ok()) {
    remove_work_folder(work, premerge_files);
    return join.is_cancelled() ? jobs::cancelled_run_result(kTaskStoppedText)
                               : jobs::failed_run_result(join.message);
  }
  const fs::path& output = plan.outputs.front();
  std::error_code ignored;
  fs::create_directories(output.parent_path(), ignored);
  const std::string edited = "Editing " + file_display_name(output);
  // Runs even when `after` is empty. The chain is then empty, and this step encodes the joined WAV
  // in the format of the output.
  const runtime::HelperOutcome last = run_audio_edit_ffmpeg(
      joined, output, after, context, ffprobe,
      options.destination.placing(),
      MediaProgressSpan{.opened = at(edited, joined_to), .next = at(edited, 1.0)});
  // Done before the outcome is looked at, so that success, failure and stop all clear the work
  // folder.
  remove_work_folder(work, premerge_files);
  if (last.is_failed()) {
    return jobs::failed_run_result(last.message);
  }
  if (last.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  // A name taken meanwhile was kept; the file took the next free one.
  const fs::path& placed = last.placed.empty() ? output : last.placed;
  // `inputs` is moved away here, and to_join, failed_names and failed_reasons are references into
  // it, so none of them may be used after this call.
  return combined_audio_result(plan, placed,
                               same_output_path_or(placed, output, output_path), output_root,
                               std::move(inputs));
}

// Without a merge each input gives one output, and inputs[i] belongs to outputs[i].
// run_media_batch does the loop; this function supplies the texts, the progress and the ffmpeg run
// of each file.
jobs::RunResult run_per_file_flow(const AudioEditOptions& options, const AudioEditPlan& plan,
                                  const std::string& output_path, const std::string& output_root,
                                  const jobs::JobContext& context,
                                  const std::optional<fs::path>& ffprobe) {
  const MediaBatchPlan batch{.inputs = plan.inputs,
                             .outputs = plan.outputs,
                             .output_path = output_path,
                             .output_root = output_root,
                             .placing = options.destination.placing()};
  MediaBatchTool tool;
  report_files_with(tool, context.progress, report_file_progress);
  // The function captures by reference, which holds because the batch is run within this call. An
  // error it returns, such as a trim past the end, concerns the one file at `index`.
  tool.file_run = [&](std::size_t index) -> Result<MediaFileRun> {
    return audio_edit_file_run(plan.inputs[index], plan.outputs[index], options.operations,
                               context.cancel, ffprobe);
  };
  tool.folder_failure_text = output_directory_failure_text;
  tool.none_done_text = kNoneEditedText;
  jobs::RunResult result = run_media_batch(batch, tool, context);
  // The message and the summary are set for a success; otherwise those from the batch stand.
  if (result.ok) {
    result.message = "Finished editing " + std::to_string(result.output_count) + " audio file(s).";
    result.summary = plan.summary;
  }
  return result;
}

}  // namespace

// The trim start is filled in so that a new trim begins at the start of the audio. The other
// fields keep the defaults of the type.
AudioEditOperation default_audio_edit_operation(AudioEditOperationKind kind) {
  AudioEditOperation operation;
  operation.kind = kind;
  operation.trim_start = "0.00";
  return operation;
}

// Blank text is an empty list and not an error. Otherwise the text must be a JSON array, and the
// first element that cannot be read ends the parsing, so a caller gets the whole list or an error.
Result<std::vector<AudioEditOperation>> parse_audio_edit_operations(std::string_view text) {
  if (text::is_blank(text)) {
    return std::vector<AudioEditOperation>{};
  }
  Json value;
  try {
    // The parser throws on malformed text; the exception is turned into an error here so that it
    // does not leave this function.
    value = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    return operations_fault(reader_fault(error));
  }
  if (!value.is_array()) {
    return operations_fault(json_invalid_type_text(value, "a sequence"));
  }
  std::vector<AudioEditOperation> operations;
  for (const Json& element : value) {
    auto operation = read_operation(element);
    if (!operation) {
      return operations_fault(operation.error());
    }
    operations.push_back(std::move(operation.value()));
  }
  return operations;
}

// Looks up a template by its exact id. The order inside each list matters, as the operations are
// applied in turn: the cleanup removes silence before the loudness is set, and the combining one
// sets the loudness of the joined audio and not of each file.
std::optional<std::vector<AudioEditOperation>> builtin_audio_edit_template(std::string_view id) {
  if (id == "builtin-louder") {
    AudioEditOperation volume = default_audio_edit_operation(Kind::volume);
    volume.volume_percent = 125;
    return std::vector{volume, default_audio_edit_operation(Kind::normalize)};
  }
  if (id == "builtin-cleanup") {
    AudioEditOperation silence = default_audio_edit_operation(Kind::remove_silence);
    silence.threshold_db = -35;
    silence.minimum_silence_seconds = 0.3;
    return std::vector{silence, default_audio_edit_operation(Kind::normalize)};
  }
  if (id == "builtin-combine") {
    return std::vector{default_audio_edit_operation(Kind::merge),
                       default_audio_edit_operation(Kind::normalize)};
  }
  return std::nullopt;
}

// Sent operations win over the preset. The preset is used when the operations are absent, blank or
// an empty array such as "[]". An unknown preset id ends in the same error as no choice at all.
Result<std::vector<AudioEditOperation>> resolve_audio_edit_operations(
    const std::optional<std::string>& preset, const std::optional<std::string>& operations) {
  if (operations && !text::is_blank(*operations)) {
    auto parsed = parse_audio_edit_operations(*operations);
    // Operations that cannot be read are returned as an error and do not fall through to the
    // preset, so that a damaged list is not silently replaced by other edits.
    if (!parsed || !parsed->empty()) {
      return parsed;
    }
  }
  if (preset && !text::is_blank(*preset)) {
    if (auto found = builtin_audio_edit_template(*preset)) {
      return std::move(*found);
    }
  }
  return make_error(kNoEditOperationsText);
}

// Answers with the message to show, or nothing when the operation can be used. The filter and
// length code counts on this having passed: it parses the trim texts with a fallback of 0 and does
// not report a bad value itself.
std::optional<std::string> validate_audio_edit_operation(const AudioEditOperation& operation) {
  switch (operation.kind) {
    case Kind::trim: {
      const std::string start = trimmed(operation.trim_start);
      const std::string duration = trimmed(operation.trim_duration);
      if (start.empty()) {
        return "Enter where the trim should start in seconds.";
      }
      if (duration.empty()) {
        return "Enter how many seconds to keep after the trim starts.";
      }
      const auto start_value = parse_strict_decimal(start);
      if (!start_value || *start_value < 0) {
        return "Trim start must be 0 or greater.";
      }
      const auto duration_value = parse_strict_decimal(duration);
      // Written as a negated comparison, so a value that is not a number is refused as well; a
      // plain "<= 0" would let it through.
      if (!duration_value || !(*duration_value > 0)) {
        return kTrimLengthText;
      }
      return std::nullopt;
    }
    case Kind::volume:
      if (!(operation.volume_percent > 0)) {
        return "Volume must be greater than 0 percent.";
      }
      // 400 itself is allowed and gives a factor of 4 in the volume filter.
      if (operation.volume_percent > 400) {
        return "Volume cannot be higher than 400 percent.";
      }
      return std::nullopt;
    case Kind::fade:
      if (operation.fade_in_seconds < 0 || operation.fade_out_seconds < 0) {
        return "Fade lengths cannot be negative.";
      }
      // One of the two may be zero, which leaves that fade out of the chain. Both zero would give
      // an empty filter and an edit that does nothing.
      if (!(operation.fade_in_seconds > 0) && !(operation.fade_out_seconds > 0)) {
        return kNoFadeText;
      }
      return std::nullopt;
    case Kind::remove_silence:
      if (!(operation.minimum_silence_seconds > 0)) {
        return "Silence length must be greater than 0 seconds.";
      }
      // The threshold is a level below full scale, written with "dB" behind it in the filter, so 0
      // and above are refused.
      if (!(operation.threshold_db < 0)) {
        return "Silence threshold should be a negative dB value, such as -35.";
      }
      return std::nullopt;
    case Kind::speed:
      // Both bounds are allowed: 0.5 doubles the length of the audio and 2.0 halves it.
      if (operation.speed_multiplier < 0.5 || operation.speed_multiplier > 2.0) {
        return "Speed must stay between 50 percent and 200 percent.";
      }
      return std::nullopt;
    case Kind::normalize:
    case Kind::merge:
      return std::nullopt;
  }
  return std::nullopt;
}

// A fade-out is placed from the end of the audio, so it is the fade that needs a length; a fade-in
// starts at 0 and does not.
bool has_fade_out(const std::vector<AudioEditOperation>& operations) {
  return std::any_of(operations.begin(), operations.end(), [](const AudioEditOperation& op) {
    return op.kind == Kind::fade && op.fade_out_seconds > 0;
  });
}

// Joins the filters in list order and carries the length along, so each filter sees the audio as
// the ones before it leave it. For 60 seconds with a speed of 2 and then a fade-out of 3, the
// length is 30 when the fade is reached, and the fade starts at 27.
std::string build_audio_filter_chain(const std::vector<AudioEditOperation>& operations,
                                     std::optional<double> input_seconds,
                                     std::optional<int> input_sample_rate) {
  std::string chain;
  for (const AudioEditOperation& operation : operations) {
    const std::string filter = operation_filter(operation, input_seconds, input_sample_rate);
    // A merge has no filter, and skipping it keeps a stray comma out of the chain, which ffmpeg
    // would refuse.
    if (!filter.empty()) {
      chain += (chain.empty() ? "" : ",") + filter;
    }
    carry_length(operation, input_seconds);
  }
  return chain;
}

// Gives the extension of the output, without the dot and in lower case. "Song.MP3" gives "mp3"; an
// input type that is not in the list, such as "mka", becomes "wav".
std::string audio_output_extension(const fs::path& path) {
  static constexpr std::array<std::string_view, 10> kOutputs = {
      "aac", "aif", "aiff", "flac", "m4a", "mp3", "ogg", "opus", "wav", "wma"};
  const std::string extension = path.extension().string();
  // A size below 2 covers a name with no extension and one that ends in a lone dot.
  if (extension.size() < 2 || !text::is_valid_utf8(extension)) {
    return "wav";
  }
  const std::string lowered = text::ascii_lower(std::string_view(extension).substr(1));
  if (std::find(kOutputs.begin(), kOutputs.end(), lowered) == kOutputs.end()) {
    return "wav";
  }
  return lowered;
}

// Chooses the encoder from the output's name, reduced by audio_output_extension, so an extension
// outside its list gets 16-bit PCM as "wav" does. An empty bitrate stands for an encoder that is
// given no "-b:a", as for FLAC and PCM. An extension added to that list needs a branch here, or it
// falls to the PCM line at the end.
AudioEncoder audio_encoder_for(const fs::path& output) {
  const std::string extension = audio_output_extension(output);
  if (extension == "flac") {
    return {"flac", ""};
  }
  if (extension == "opus") {
    return {"libopus", "128k"};
  }
  if (extension == "mp3") {
    return {"libmp3lame", "192k"};
  }
  if (extension == "ogg") {
    // libvorbis cannot set itself up for 192k at most other rates.
    return {"libvorbis", "192k", false, 44100, 48000};
  }
  if (extension == "wma") {
    return {"wmav2", "192k"};
  }
  if (extension == "aac") {
    // The third value marks raw AAC, which build_audio_edit_args writes as an ADTS stream. "m4a"
    // uses the same encoder but leaves the container to the file name.
    return {"aac", "192k", true};
  }
  if (extension == "m4a") {
    return {"aac", "192k"};
  }
  // AIFF holds PCM only: big-endian 16-bit.
  if (extension == "aif" || extension == "aiff") {
    return {"pcm_s16be", ""};
  }
  return {"pcm_s16le", ""};
}

// Builds the arguments of one edit; the options stand between the input and the output because
// ffmpeg applies them to the next file named. `input_seconds` is the length before any edit, and a
// sample rate of 0 in `input_audio` means unknown.
std::vector<std::string> build_audio_edit_args(const fs::path& input, const fs::path& output,
                                               const std::vector<AudioEditOperation>& operations,
                                               std::optional<double> input_seconds,
                                               const AudioFormat& input_audio) {
  // "-y" lets ffmpeg write over an existing output without asking, and "-vn" drops pictures such
  // as cover art, which ffmpeg would otherwise try to carry into the output.
  std::vector<std::string> args = {"-y", "-i", media_path_arg(input), "-vn"};
  const AudioEncoder encoder = audio_encoder_for(output);
  const int rate = input_audio.sample_rate;
  const int highest = highest_sample_rate(encoder.codec);
  // The chain keeps the input's rate up to the highest the format takes, so the rate the
  // encoder gets is known with the input's.
  const int chain_rate = std::min(rate, highest > 0 ? highest : kHighestOutputSampleRate);
  // An unknown rate is passed on as empty and not as 0, so that a normalize step falls back to
  // 48000 instead of asking for a rate of 0.
  const std::string chain = build_audio_filter_chain(
      operations, input_seconds, rate > 0 ? std::optional<int>(chain_rate) : std::nullopt);
  if (!chain.empty()) {
    args.insert(args.end(), {"-af", chain});
  }
  args.insert(args.end(), {"-c:a", encoder.codec});
  if (*encoder.bitrate != '\0') {
    args.insert(args.end(), {"-b:a", encoder.bitrate});
  }
  int written_rate = highest > 0 ? chain_rate : rate;
  // The clamp is for encoders with a narrow range, here libvorbis with 44100 to 48000. An input at
  // 22050 is written at 44100 and one at 96000 at 48000. An unknown rate is left out, as clamping
  // 0 would force the lowest rate on every such input.
  if (rate > 0 && encoder.lowest_sample_rate > 0) {
    written_rate =
        std::clamp(written_rate, encoder.lowest_sample_rate, encoder.highest_sample_rate);
  }
  // "-ar" is given when the rate has to change. With an unknown rate both values are 0, so ffmpeg
  // is left to choose.
  if (written_rate != rate) {
    args.insert(args.end(), {"-ar", std::to_string(written_rate)});
  }
  const std::vector<std::string> channels = channel_layout_args(encoder.codec, input_audio);
  args.insert(args.end(), channels.begin(), channels.end());
  if (encoder.is_adts) {
    args.insert(args.end(), {"-f", "adts"});
  }
  args.push_back(media_path_arg(output));
  return args;
}

namespace {

// The usual layout of a channel count, up to 7.1.
std::string channel_layout_name(int channels) {
  static constexpr std::array<std::string_view, 8> kLayouts = {
      "mono", "stereo", "2.1", "quad", "5.0", "5.1", "6.1", "7.1"};
  // Brings the count into 1 to 8 before it is used as an index. 6 channels give "5.1", 0 gives
  // "mono" and 12 gives "7.1".
  const int index = std::clamp(channels, 1, static_cast<int>(kLayouts.size())) - 1;
  return std::string(kLayouts[static_cast<std::size_t>(index)]);
}

}  // namespace

// Takes the highest rate and the highest channel count separately, so the result may match none of
// the files: one at 44100 in stereo and one at 48000 in mono give 48000 in stereo. A file whose
// format cannot be read is passed over.
AudioJoinFormat highest_audio_format(const std::optional<fs::path>& ffprobe,
                                     const std::vector<fs::path>& files) {
  AudioJoinFormat format{.sample_rate = 0, .channels = 0};
  for (const fs::path& file : files) {
    if (const std::optional<AudioFormat> found = probe_audio_format(ffprobe, file)) {
      format.sample_rate = std::max(format.sample_rate, found->sample_rate);
      format.channels = std::max(format.channels, found->channels);
    }
  }
  // 0 is left when no file told its rate. The same test on the channels below then gives stereo.
  if (format.sample_rate == 0) {
    format.sample_rate = kFallbackSampleRate;
  }
  format.sample_rate = std::min(format.sample_rate, kHighestOutputSampleRate);
  if (format.channels == 0) {
    format.channels = 2;
  }
  return format;
}

// Builds the join as one filter graph. Two files give
// "[0:a]aformat...[j0];[1:a]aformat...[j1];[j0][j1]concat=n=2:v=0:a=1[aout]". The order of `files`
// is the order in which they are heard, and the list must not be empty.
std::vector<std::string> build_audio_join_args(const std::vector<fs::path>& files,
                                               const fs::path& joined,
                                               const AudioJoinFormat& format) {
  std::vector<std::string> args = {"-y"};
  for (const fs::path& file : files) {
    args.insert(args.end(), {"-i", media_path_arg(file)});
  }
  // concat takes its format from the first input: each is brought to the joined format first.
  std::string graph;
  std::string labels;
  const std::string aformat =
      "aformat=sample_fmts=s16:sample_rates=" + std::to_string(format.sample_rate) +
      ":channel_layouts=" + channel_layout_name(format.channels);
  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string label = "[j" + std::to_string(index) + "]";
    graph += "[" + std::to_string(index) + ":a]" + aformat + label + ";";
    // The labels are gathered apart from the graph because concat wants them all together in front
    // of it, after the last conversion.
    labels += label;
  }
  graph += labels + "concat=n=" + std::to_string(files.size()) + ":v=0:a=1[aout]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[aout]", "-vn", "-c:a",
                           "pcm_s16le", media_path_arg(joined)});
  return args;
}

// Runs the edits of one file for the merge: each premerge file and the last edit of the joined
// one. An empty `operations` is allowed and re-encodes the input in the output's format.
runtime::HelperOutcome run_audio_edit_ffmpeg(const fs::path& input, const fs::path& output,
                                             const std::vector<AudioEditOperation>& operations,
                                             const jobs::JobContext& context,
                                             const std::optional<fs::path>& ffprobe,
                                             const runtime::OutputPlacing& placing,
                                             const std::optional<MediaProgressSpan>& span) {
  if (context.is_cancelled()) {
    return runtime::HelperOutcome::cancelled();
  }
  auto run = audio_edit_file_run(input, output, operations, context.cancel, ffprobe);
  // Asked before the error is looked at: a stop during the probing can leave an error behind, and
  // it has to be reported as a stop and not as a failed file.
  if (context.is_cancelled()) {
    return runtime::HelperOutcome::cancelled();
  }
  if (!run) {
    return runtime::HelperOutcome::failed(run.error());
  }
  // Without a span the length is still passed on but nothing is reported to the context.
  const FfmpegProgress progress =
      span ? follow_progress_between(*span, run->length_to_follow,
                                     [&context](const jobs::JobProgress& update) {
                                       context.report(update);
                                     })
           : FfmpegProgress{.seconds = run->length_to_follow};
  return run_ffmpeg_creating(output, std::move(run->args), context.cancel, run->expected,
                             progress, placing);
}

namespace {

// An empty suffix is "-edited"; no new folder, merged or not.
constexpr DestinationDefaults kAudioEditDestination{
    .suffix = "-edited",
    .suffix_rule = SuffixRule::empty_is_default,
    .new_folder_use = NewFolderUse::refused,
    .new_folder_refusal = "Choose in-place suffix or a save folder for edited audio.",
    .no_folder_text = kNoFolderText};

// "preset" and "operations" go to resolve_audio_edit_operations as sent.
constexpr auto kAudioEditOptions = with_destination<kAudioEditDestination>({
    {.key = "preset", .source = jobs::OptionSource::preset},
    {.key = "operations"},
});

}  // namespace

// Turns a request into options without touching the files. The tool id and the inputs are checked
// first, then the sent options as a whole, then the operations and the destination; the first
// fault is the one returned.
Result<AudioEditOptions> read_audio_edit_options(const jobs::JobRequest& request) {
  if (request.tool_id != "audio_edit") {
    return make_error(kUnsupportedAudioToolStart + request.tool_id + "'.");
  }
  if (request.inputs.empty()) {
    return make_error(kNoAudioToEditText);
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kAudioEditOptions);
  if (auto checked = read.check(); !checked) {
    return std::move(checked).take_error();
  }
  // The texts are handed over as optionals, so an option that was not sent stays apart from one
  // sent empty until the resolving.
  auto operations =
      resolve_audio_edit_operations(read.sent_text("preset"), read.sent_text("operations"));
  if (!operations) {
    return std::move(operations).take_error();
  }
  AudioEditOptions options;
  options.inputs = request.inputs;
  options.operations = std::move(operations.value());
  auto destination = read_destination(read, kAudioEditDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  options.destination = std::move(destination.value());
  return options;
}

namespace {

// Where the destination puts the edit of `picked`, before unique names.
Result<fs::path> wanted_edited_audio(const Destination& destination, const PickedAudio& picked,
                                     const std::string& suffix) {
  const fs::path relative = relative_name(picked);
  // The stem alone is used, without the folders of the relative path; wanted_path gets the picked
  // folder and the file to work out the place. A path without a stem is named "output". With the
  // suffix "-edited", "Song.MP3" becomes "Song-edited.mp3".
  const std::string stem =
      relative.stem().empty() ? std::string("output") : relative.stem().string();
  const fs::path name(stem + suffix + "." + audio_output_extension(picked.file));
  return destination.wanted_path(
      {.file = picked.file, .picked_folder = picked.root, .from_folder = picked.from_folder}, name);
}

std::string audio_edit_summary(std::size_t edit_count, std::size_t file_count, bool is_merge) {
  const std::string edits = std::to_string(edit_count);
  const std::string count = std::to_string(file_count);
  return is_merge ? "Apply " + edits + " edit(s) and combine " + count +
                        " audio file(s) into one output."
                  : "Apply " + edits + " edit(s) to " + count + " audio file(s).";
}

// The refusals that need no file, in order; the answer is whether the edits merge.
Result<bool> check_audio_edit_request(const AudioEditOptions& options) {
  if (options.inputs.empty()) {
    return make_error(kNoAudioToEditText);
  }
  if (options.operations.empty()) {
    return make_error("Choose at least one type of edit before continuing.");
  }
  // Counted before the single operations are validated, so a second merge is reported ahead of a
  // bad value in another edit.
  const std::size_t merges = merge_count(options.operations);
  if (merges > 1) {
    return make_error("You can only add merge once.");
  }
  for (const AudioEditOperation& operation : options.operations) {
    if (auto message = validate_audio_edit_operation(operation)) {
      return make_error(std::move(*message));
    }
  }
  const bool is_merge = merges == 1;
  const Destination& destination = options.destination;
  // A merged file belongs to no single input, so there is no place beside one to put it, and
  // run_merge_flow also makes its work folder inside the output folder.
  if (is_merge && !destination.is_output_folder()) {
    return make_error("Choose an output folder when using merge.");
  }
  if (auto folder = destination.check_output_folder(); !folder) {
    return std::move(folder).take_error();
  }
  return is_merge;
}

}  // namespace

// Makes the whole plan before anything is written: request checks, the files, then an output for
// each. A single fault ends it, so a run starts with every output settled or not at all. Without a
// merge outputs[i] is for inputs[i]; with one there is a single output.
Result<AudioEditPlan> plan_audio_edit(const AudioEditOptions& options) {
  Result<bool> checked = check_audio_edit_request(options);
  if (!checked) {
    return std::move(checked).take_error();
  }
  const bool is_merge = *checked;
  const Destination& destination = options.destination;
  auto collected = collect_audio_files(options.inputs);
  if (!collected) {
    return std::move(collected).take_error();
  }
  const std::vector<PickedAudio>& files = *collected;
  if (files.empty()) {
    return make_error(kNoAudioFilesFoundText);
  }
  if (is_merge && files.size() == 1) {
    return make_error("Choose at least two audio files if you want to merge them together.");
  }

  AudioEditPlan plan;
  plan.merge = is_merge;
  // picked_folders and from_folder run in parallel with plan.inputs and are needed once more for
  // the output root at the end.
  std::vector<fs::path> picked_folders;
  std::vector<bool> from_folder;
  for (const PickedAudio& picked : files) {
    plan.inputs.push_back(picked.file);
    picked_folders.push_back(picked.root);
    from_folder.push_back(picked.from_folder);
  }
  const InputIdentities identities(plan.inputs);
  // Taken once, so all files of one run carry the same time in their names even if the planning
  // passes into the next second.
  std::string timestamp =
      destination.unique_names ? runtime::output_timestamp_text() : std::string();
  runtime::PlannedOutputs placed;
  // The wanted output under its final name, added to the plan unless it names an input.
  const auto place = [&](const fs::path& wanted) -> Result<void> {
    fs::path output = place_distinct_output(wanted, destination.unique_names, placed, timestamp,
                                            destination.unique_marker);
    // Compared with all inputs and not just the file's own, since the edit of one file could land
    // on the name of another that is still to be read.
    if (auto spared = check_output_spares_inputs(output, identities); !spared) {
      return spared;
    }
    plan.outputs.push_back(std::move(output));
    return ok_result();
  };
  if (is_merge) {
    // Straight into the folder, as a lone file's output.
    Result<fs::path> wanted = destination.wanted_path(
        {.file = files.front().file, .picked_folder = files.front().root},
        "merged_audio." + audio_output_extension(files.front().file));
    if (!wanted) {
      return std::move(wanted).take_error();
    }
    if (auto placed_output = place(*wanted); !placed_output) {
      return std::move(placed_output).take_error();
    }
  } else {
    const std::string suffix = destination.name_suffix();
    for (const PickedAudio& picked : files) {
      Result<fs::path> wanted = wanted_edited_audio(destination, picked, suffix);
      if (!wanted) {
        return std::move(wanted).take_error();
      }
      // Tests the wanted path, before place_distinct_output may give it another name, so a
      // destination that points at the input itself is refused with a message of its own.
      if (runtime::same_output_path(*wanted, picked.file)) {
        return make_error(overwrites_input_text(*wanted));
      }
      if (auto placed_output = place(*wanted); !placed_output) {
        return std::move(placed_output).take_error();
      }
    }
  }
  plan.output_root =
      destination.output_root(plan.inputs, plan.outputs, picked_folders, from_folder);
  plan.summary = audio_edit_summary(options.operations.size(), plan.inputs.size(), is_merge);
  return plan;
}

// The sink may be empty when nobody follows the job, and calling an empty function would throw.
void report_file_progress(const jobs::ProgressSink& sink, std::size_t completed,
                          std::size_t total, const std::string& name, double fraction) {
  if (sink) {
    sink(media_file_progress("Editing " + name, completed, total, name, fraction));
  }
}

// Plans again from the options, then hands over to the merge or the per-file flow. A fault in the
// plan becomes a failed result, so callers have one kind of answer to handle.
jobs::RunResult run_audio_edit(const AudioEditOptions& options, const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto planned = plan_audio_edit(options);
  if (!planned) {
    return jobs::failed_run_result(planned.error());
  }
  const AudioEditPlan& plan = *planned;
  const std::string& output_root = plan.output_root;
  const std::string output_path =
      plan.outputs.empty() ? std::string() : text::path_to_text(plan.outputs.front());
  // Reported after the planning because the number of outputs is not known before: one for a
  // merge, else one for each file.
  report_media_task_ready(context, "Getting your audio edit ready.", plan.outputs.size());
  // Looked up once for the whole job. It may be empty, and the empty value is passed on to the
  // probing functions.
  const std::optional<fs::path> ffprobe = resolve_ffprobe();
  if (plan.merge) {
    return run_merge_flow(options, plan, output_path, output_root, context, ffprobe);
  }
  return run_per_file_flow(options, plan, output_path, output_root, context, ffprobe);
}

// The entry is built on the first call and lives to the end of the program, so the reference may
// be kept. The helper and word arrays are static as well, so that views of them stay valid as long
// as the entry does.
const jobs::ToolEntry& audio_edit_tool() {
  static constexpr std::string_view kHelpers[] = {"ffmpeg"};
  static constexpr jobs::CliToolWords kWords[] = {{"audio", "edit"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<AudioEditOptions, AudioEditPlan>{
          .id = "audio_edit",
          .display_name = "Edit Audio Files",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "audio_edit_files", .json_name = "AudioEditFiles"},
          .input_kind = runtime::InputKind::audio,
          .cli_words = kWords,
          .read_options = read_audio_edit_options,
          .plan = plan_audio_edit,
          .run = run_audio_edit,
          .options = kAudioEditOptions,
      });
  return entry;
}

}  // namespace corvanthel::tools
