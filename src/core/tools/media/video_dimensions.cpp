// ffprobe's width and height of a video's first video stream, as the picture is shown.
#include "core/tools/media/video_dimensions.hpp"

#include <cmath>
#include <utility>

#include "core/runtime/input_discovery.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/media_probe.hpp"

namespace corvanthel::tools {

namespace {

// Asks ffprobe for the size and rotation of a file's first video stream and swaps width and height
// when the picture is shown on its side. Running the probe and reading its text are separate
// steps, so the reading works on any captured output. The command turns a missing result into one
// fixed error text, which the lost-worker reply shares.
constexpr const char* kUnreadableText = "Could not read video dimensions for that file.";

// A player turns the picture by its display matrix ("rotation=", degrees) or, in files whose
// reader keeps it as a tag, by "TAG:rotate=": a quarter turn either way shows it on its side.
bool is_quarter_turn(std::string_view degrees_text) {
  const auto degrees = parse_strict_decimal(degrees_text);
  // Checked before rounding, as llround has no defined result for infinity or NaN.
  if (!degrees || !std::isfinite(*degrees)) {
    return false;
  }
  const long long quarters = std::llround(*degrees / 90.0);
  // An odd count means the sides trade places: -90 gives -1 and 270 gives 3, while 180 gives 2 and
  // keeps the shape. Comparing with 0 rather than 1 matters because the remainder of a negative
  // odd number is -1.
  return quarters % 2 != 0;
}

}  // namespace

// Unknown lines are skipped, and of repeated ones the last counts.
std::optional<VideoDimensions> read_video_dimensions_output(std::string_view output) {
  VideoDimensions dimensions;
  bool is_turned = false;
  for (std::string_view raw : text::split_lines(output)) {
    const std::string_view line = text::trim(raw);
    if (text::starts_with(line, "width=")) {
      // A value that is no number, such as "N/A", becomes 0 and is refused after the loop like a
      // missing line.
      dimensions.width = text::parse_signed_32(line.substr(6)).value_or(0);
    } else if (text::starts_with(line, "height=")) {
      dimensions.height = text::parse_signed_32(line.substr(7)).value_or(0);
    } else if (text::starts_with(line, "rotation=")) {
      is_turned = is_quarter_turn(line.substr(9));
    } else if (text::starts_with(line, "TAG:rotate=")) {
      is_turned = is_quarter_turn(line.substr(11));
    }
  }
  if (dimensions.width < 1 || dimensions.height < 1) {
    return std::nullopt;
  }
  // Waits until all lines are read, since the rotation may come after the sizes: 1920x1080 with
  // "rotation=-90" gives 1080x1920.
  if (is_turned) {
    std::swap(dimensions.width, dimensions.height);
  }
  return dimensions;
}

std::optional<VideoDimensions> read_video_dimensions(const std::string& path) {
  // The output options strip the section headers and leave bare "key=value" lines, the form the
  // reader matches by prefix.
  const auto output = runtime::run_media_probe(
      resolve_ffprobe(), path,
      {"-v", "error", "-select_streams", "v:0", "-show_entries",
       "stream=width,height:stream_side_data=rotation:stream_tags=rotate", "-of",
       "default=noprint_wrappers=1"});
  if (!output) {
    return std::nullopt;
  }
  return read_video_dimensions_output(*output);
}

Json to_json(const VideoDimensions& dimensions) {
  Json json = Json::object();
  json["width"] = dimensions.width;
  json["height"] = dimensions.height;
  return json;
}

Result<Json> probe_video_dimensions_command(const commands::CommandContext&,
                                            const commands::CommandArgs& args) {
  auto path = args.path("path", kUnreadableText);
  if (!path) {
    return std::move(path).take_error();
  }
  const auto dimensions = read_video_dimensions(*path);
  if (!dimensions) {
    return make_error(kUnreadableText);
  }
  return to_json(*dimensions);
}

Result<Json> probe_video_dimensions_lost_worker(std::string_view) {
  return make_error(kUnreadableText);
}

}  // namespace corvanthel::tools
