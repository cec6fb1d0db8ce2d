// Number texts, typed numbers, path arguments and output placement for the media tools.
#include "core/tools/media/media_args.hpp"

#include <charconv>
#include <cmath>
#include <regex>
#include <system_error>

#include "core/platform/file_names.hpp"
#include "core/platform/file_status.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGraphFileFailureStart = "Could not write the filter graph file: ";

template <typename Float>
std::string shortest_fixed(Float value) {
  // Fixed notation without a precision is the shortest text that reads back the same.
  char buffer[400];
  // Fixed notation can be long: the largest double takes 309 digits and the smallest starts with
  // over 300 zeros after the point, so the buffer has 400 bytes.
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc()) {
    return {};
  }
  // to_chars writes no closing NUL, so the length comes from its end pointer.
  return std::string(buffer, written.ptr);
}

fs::path normal_absolute(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  // A path that cannot be made absolute is compared as given. The normal form is made from the
  // text alone, so "a/../b" becomes "b" and links stay unresolved.
  return (error ? path : absolute).lexically_normal();
}

// Space, tab, CR and LF: the blanks both parsers skip around a value.
std::string backslash_before(std::string_view text, std::string_view specials) {
  std::string out;
  // The worst case is a backslash before every character.
  out.reserve(text.size() * 2);
  for (const char c : text) {
    // No argument can carry a NUL; cut there, the rest of the filter would be lost.
    if (c == '\0') {
      continue;
    }
    if (specials.find(c) != std::string_view::npos || c == ' ' || c == '\t' || c == '\r' ||
        c == '\n') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string number_text(double value) { return shortest_fixed(value); }

std::string number_text(float value) { return shortest_fixed(value); }

std::optional<double> parse_strict_decimal(std::string_view text) {
  static const std::regex kDecimal(R"([+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  // from_chars alone would take "inf" and "nan" and would stop quietly at trailing text, so the
  // whole text must match the pattern first.
  if (!std::regex_match(text.begin(), text.end(), kDecimal)) {
    return std::nullopt;
  }
  const bool is_negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') {
    // from_chars refuses a leading "+", so either sign is taken off here and a minus is put back
    // at the end.
    text.remove_prefix(1);
  }
  double value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  // A text can match the pattern and still not fit a double: "1e999" is refused here as out of
  // range.
  if (read.ec != std::errc() || read.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return is_negative ? -value : value;
}

std::string typed_number_text(std::string_view typed) {
  static const std::regex kPlain(R"([+-]?[0-9]+(\.[0-9]*)?)");
  if (std::regex_match(typed.begin(), typed.end(), kPlain)) {
    return std::string(typed);
  }
  return number_text(parse_strict_decimal(typed).value_or(0.0));
}

std::string media_path_arg(const fs::path& path) { return runtime::helper_absolute_path_arg(path); }

InputIdentities::InputIdentities(const std::vector<fs::path>& inputs) {
  for (const fs::path& input : inputs) {
    runtime::stop_if_job_cancelled();
    // Two records are kept because each finds what the other misses: the path text also covers an
    // input without a file identity, and the identity covers a hard link or a symbolic link with
    // another name.
    normal_paths_.insert(normal_absolute(input).string());
    if (auto identity = platform::file_identity(input)) {
      files_.insert(*identity);
    }
  }
}

bool InputIdentities::contains(const fs::path& path) const {
  // Asked once per planned output.
  runtime::stop_if_job_cancelled();
  if (normal_paths_.contains(normal_absolute(path).string())) {
    return true;
  }
  const std::optional<platform::FileIdentity> identity = platform::file_identity(path);
  // An output that does not exist yet has no identity and so, once its path differs from the
  // inputs, counts as none of them.
  return identity && files_.contains(*identity);
}

std::string overwrites_input_text(const fs::path& output) {
  return "Output path '" + text::path_to_text(output) + "' would overwrite the input file.";
}

Result<void> check_output_spares_inputs(const fs::path& output, const InputIdentities& inputs) {
  if (inputs.contains(output)) {
    return make_error(overwrites_input_text(output));
  }
  return {};
}

std::string escape_filter_text(std::string_view text) {
  // The inner call serves the option parser and the outer one the graph parser, which reads first
  // and takes its layer off. A colon becomes \: and then \\: while a comma, plain to the option
  // parser, becomes \, in the outer call alone.
  return backslash_before(backslash_before(text, "\\':"), "\\'[],;");
}

bool is_special_file(const fs::path& path) {
  const platform::FileKind kind = platform::status_following(path).kind;
  // A path with nothing there is not special, and a folder is left to the callers' own handling.
  return kind != platform::FileKind::none && kind != platform::FileKind::regular &&
         kind != platform::FileKind::directory;
}

Result<std::vector<PickedMediaFile>> gather_picked_media(const std::vector<fs::path>& picked,
                                                         runtime::InputKind kind) {
  std::vector<PickedMediaFile> files;
  for (const fs::path& input : picked) {
    runtime::stop_if_job_cancelled();
    if (platform::status_following(input).kind == platform::FileKind::directory) {
      const runtime::InputScanOrFailure scan =
          runtime::collect_input_files(input, kind, runtime::kScanToolInputLimits);
      // One folder that cannot be scanned refuses the whole pick, and the files gathered so far
      // are dropped.
      if (scan.failure) {
        return make_error(scan.failure->message);
      }
      for (const fs::path& file : scan.scan->files) {
        files.push_back({.file = file, .root = input, .from_folder = true});
      }
      continue;
    }
    if (runtime::is_supported_input_file(input, kind) && !is_special_file(input)) {
      files.push_back({.file = input, .root = parent_or_dot(input), .from_folder = false});
    }
  }
  // Repeats are kept, so a file picked twice is listed twice; the list may also be empty, which is
  // no error here.
  return files;
}

Result<void> check_named_media_file(const fs::path& path, std::string_view role) {
  // A path no file can have names none, whatever its text cut short would name.
  const platform::FileKind kind = platform::can_name_file(path.native())
                                      ? platform::status_following(path).kind
                                      : platform::FileKind::none;
  if (kind == platform::FileKind::regular) {
    return ok_result();
  }
  // A folder is refused here too, with the "is not a regular file" ending.
  const std::string named = std::string(role) + " '" + text::path_to_text(path) + "'";
  return make_error(named + (kind == platform::FileKind::none ? " does not exist."
                                                              : " is not a regular file."));
}

fs::path place_distinct_output(const fs::path& wanted, bool unique_names,
                               runtime::PlannedOutputs& planned, std::string& timestamp,
                               const std::string& marker) {
  // Called once per input while the job is planned.
  runtime::stop_if_job_cancelled();
  fs::path output = wanted;
  if (unique_names || planned.contains(wanted)) {
    // The timestamp belongs to the caller, so every renamed output of a plan gets the same one.
    if (timestamp.empty()) {
      timestamp = runtime::output_timestamp_text();
    }
    output = runtime::make_unique_output_path(wanted, planned, timestamp, marker);
  }
  // The name is recorded even when it was free, so that a later input wanting the same name is
  // given another.
  planned.add(output);
  return output;
}

Result<void> check_scale_text(std::string_view scale) {
  // A side may not start with 0, so "0:720" and "0720:480" are refused, while "-1:-1" passes.
  static const std::regex kScale(R"((-1|-2|[1-9][0-9]{0,4}):(-1|-2|[1-9][0-9]{0,4}))");
  if (!std::regex_match(scale.begin(), scale.end(), kScale)) {
    return make_error("Enter the resolution as width:height, such as 1280:-2.");
  }
  return {};
}

Result<void> check_frame_rate_text(std::string_view fps) {
  static const std::regex kDecimal(R"([0-9]+(\.[0-9]+)?)");
  static const std::regex kRatio(R"(0*[1-9][0-9]*/0*[1-9][0-9]*)");
  // The pattern also matches zero, so a character other than "0" and "." is looked for: "0.00" has
  // none and is refused, "0.50" has the 5.
  const bool is_decimal_above_zero = std::regex_match(fps.begin(), fps.end(), kDecimal) &&
                                     fps.find_first_not_of("0.") != std::string_view::npos;
  // The ratio pattern wants a nonzero digit on both sides of the slash, so "0/1" and "30/0" are
  // refused while "030/1" passes.
  if (!is_decimal_above_zero && !std::regex_match(fps.begin(), fps.end(), kRatio)) {
    return make_error("Enter the frame rate as a number, such as 30 or 30000/1001.");
  }
  return {};
}

Result<FilterGraphArgs> filter_graph_args(const std::string& graph, std::size_t limit) {
  FilterGraphArgs result;
  if (graph.size() <= limit) {
    result.args = {"-filter_complex", graph};
    return result;
  }
  auto folder = platform::PrivateTempDir::create("corvanthel-graph-");
  if (!folder) {
    return make_error(kGraphFileFailureStart + folder.error());
  }
  const fs::path script = folder->path() / "filter-graph.txt";
  if (auto written = platform::write_private_file(script, graph); !written) {
    return make_error(kGraphFileFailureStart + written.error());
  }
  // The folder moves into the answer so that it lives on with the arguments; left in this
  // function, it would end at the return, before ffmpeg could read the script.
  result.script_dir = std::move(*folder);
  result.args = {"-filter_complex_script", script.string()};
  return result;
}

}  // namespace corvanthel::tools
