// The video editor's operations: reading, checking and the built-in templates.
#include "core/tools/media/video_edit_operations.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"

namespace corvanthel::tools {

namespace {

using SortedJson = nlohmann::json;

using FieldMember = std::variant<std::string OperationJson::*, double OperationJson::*,
                                 std::int32_t OperationJson::*, bool OperationJson::*>;

// Ties a JSON key to the record member it fills. The member pointer's type also decides which JSON
// type the value must have.
struct OperationField {
  std::string_view key;
  FieldMember member;
};

// The declared order is the order of the array form.
const std::array<OperationField, 33> kOperationFields = {{
    {"kind", &OperationJson::kind},
    {"start_seconds", &OperationJson::start_seconds},
    {"duration_seconds", &OperationJson::duration_seconds},
    {"end_seconds", &OperationJson::end_seconds},
    {"keep_mode", &OperationJson::keep_mode},
    {"width", &OperationJson::width},
    {"height", &OperationJson::height},
    {"fit", &OperationJson::fit},
    {"tier", &OperationJson::tier},
    {"multiplier", &OperationJson::multiplier},
    {"keep_natural_audio_pitch", &OperationJson::keep_natural_audio_pitch},
    {"fade_in_seconds", &OperationJson::fade_in_seconds},
    {"fade_out_seconds", &OperationJson::fade_out_seconds},
    {"also_fade_audio", &OperationJson::also_fade_audio},
    {"x", &OperationJson::x},
    {"y", &OperationJson::y},
    {"rotation", &OperationJson::rotation},
    {"flip", &OperationJson::flip},
    {"music_path", &OperationJson::music_path},
    {"volume_percent", &OperationJson::volume_percent},
    {"music_fade_in_seconds", &OperationJson::music_fade_in_seconds},
    {"music_fade_out_seconds", &OperationJson::music_fade_out_seconds},
    {"loop_if_shorter", &OperationJson::loop_if_shorter},
    {"captions_path", &OperationJson::captions_path},
    {"vertical_position", &OperationJson::vertical_position},
    {"style", &OperationJson::style},
    {"text_size", &OperationJson::text_size},
    {"image_path", &OperationJson::image_path},
    {"position", &OperationJson::position},
    {"size", &OperationJson::size},
    {"opacity", &OperationJson::opacity},
    {"text", &OperationJson::text},
    {"entire_video", &OperationJson::entire_video},
}};

// std::visit picks the Reader overload that matches the member pointer, so the table alone sets
// each field's type. A field of a new type needs both a new alternative in FieldMember and an
// overload here.
Result<void> read_field(const SortedJson& value, const FieldMember& member, OperationJson& out) {
  struct Reader {
    const SortedJson& value;
    OperationJson& out;

    Result<void> operator()(std::string OperationJson::*field) const {
      if (!value.is_string()) {
        return make_error(json_invalid_type_text(value, "a string"));
      }
      out.*field = value.get<std::string>();
      return ok_result();
    }
    Result<void> operator()(double OperationJson::*field) const {
      // Whole numbers are accepted too, so 5 is read as 5.0; a number written as a string is
      // refused.
      if (!value.is_number()) {
        return make_error(json_invalid_type_text(value, "f64"));
      }
      out.*field = value.get<double>();
      return ok_result();
    }
    Result<void> operator()(std::int32_t OperationJson::*field) const {
      // Integers go through json_i32, whose error is passed on unchanged.
      auto number = json_i32(value);
      if (!number) {
        return std::move(number).take_error();
      }
      out.*field = *number;
      return ok_result();
    }
    Result<void> operator()(bool OperationJson::*field) const {
      // Only true and false are accepted; 0 and 1 are refused.
      if (!value.is_boolean()) {
        return make_error(json_invalid_type_text(value, "a boolean"));
      }
      out.*field = value.get<bool>();
      return ok_result();
    }
  };
  return std::visit(Reader{value, out}, member);
}

// Keys must match exactly, case included. The pointer refers to the constant table, so it stays
// valid after the call; an unknown key gives nullptr.
const OperationField* find_field(std::string_view key) {
  for (const OperationField& field : kOperationFields) {
    if (field.key == key) {
      return &field;
    }
  }
  return nullptr;
}

struct KindName {
  std::string_view name;
  VideoEditOperationKind kind;
};

// Names must be in lower case, since convert_operation_json lowers the given name before
// comparing. "normalize" and "normalize_audio" are two names for one kind.
constexpr std::array<KindName, 16> kKindNames = {{
    {"trim", VideoEditOperationKind::trim},
    {"resize", VideoEditOperationKind::resize},
    {"normalize_audio", VideoEditOperationKind::normalize_audio},
    {"normalize", VideoEditOperationKind::normalize_audio},
    {"compress", VideoEditOperationKind::compress},
    {"mute", VideoEditOperationKind::mute},
    {"rotate", VideoEditOperationKind::rotate},
    {"flip", VideoEditOperationKind::flip},
    {"speed", VideoEditOperationKind::speed},
    {"fade", VideoEditOperationKind::fade},
    {"crop", VideoEditOperationKind::crop},
    {"stabilize", VideoEditOperationKind::stabilize},
    {"background_music", VideoEditOperationKind::background_music},
    {"captions", VideoEditOperationKind::captions},
    {"watermark", VideoEditOperationKind::watermark},
    {"text_titles", VideoEditOperationKind::text_titles},
}};

// Surrounding spaces are ignored but case counts: " pad " means pad, while "Pad" falls to exact,
// as does any unknown word.
ResizeFit fit_from_text(std::string_view text) {
  const std::string_view word = text::trim(text);
  if (word == "shrink") {
    return ResizeFit::shrink;
  }
  if (word == "pad") {
    return ResizeFit::pad;
  }
  return ResizeFit::exact;
}

// Case is ignored and each tier but balanced has two spellings. An empty or unknown word gives
// balanced instead of an error.
CompressTier tier_from_text(std::string_view text) {
  const std::string word = text::ascii_lower(text);
  if (word == "small" || word == "smaller_file") {
    return CompressTier::small;
  }
  if (word == "high" || word == "higher_quality") {
    return CompressTier::high;
  }
  if (word == "social" || word == "social_media") {
    return CompressTier::social;
  }
  return CompressTier::balanced;
}

// Unknown or empty text means a clockwise quarter turn, the same fallback rotate_filter uses.
RotationTurn rotation_from_text(std::string_view text) {
  const std::string word = text::ascii_lower(text);
  if (word == "ccw" || word == "counterclockwise_90") {
    return RotationTurn::counter_clockwise_90;
  }
  if (word == "180" || word == "upside_down") {
    return RotationTurn::upside_down;
  }
  return RotationTurn::clockwise_90;
}

// Everything but "vertical", in any case, flips horizontally.
FlipDirection flip_from_text(std::string_view text) {
  return text::ascii_lower(text) == "vertical" ? FlipDirection::vertical
                                               : FlipDirection::horizontal;
}

// NaN passes through unchanged because its comparison with zero is false; the trim checks
// therefore test !(kept > 0), which refuses it.
double at_least_zero(double value) { return value < 0 ? 0 : value; }

// Settings the caller doesn't go on to set keep the defaults of VideoEditOperation.
VideoEditOperation with_kind(VideoEditOperationKind kind) {
  VideoEditOperation operation = default_video_edit_operation();
  operation.kind = kind;
  return operation;
}

VideoEditOperation resize_to(std::int32_t width, std::int32_t height, ResizeFit fit) {
  VideoEditOperation operation = with_kind(VideoEditOperationKind::resize);
  operation.resize.width = width;
  operation.resize.height = height;
  operation.resize.fit = fit;
  return operation;
}

VideoEditOperation compress_to(CompressTier tier) {
  VideoEditOperation operation = with_kind(VideoEditOperationKind::compress);
  operation.compress_tier = tier;
  return operation;
}

// The list is made by a function on each request, so every caller owns a fresh copy and can change
// it without touching the template.
struct BuiltinTemplate {
  std::string_view id;
  std::vector<VideoEditOperation> (*build)();
};

const std::array<BuiltinTemplate, 4> kTemplates = {{
    {"builtin-trim", [] { return std::vector<VideoEditOperation>{default_video_edit_operation()}; }},
    {"builtin-email",
     [] {
       // Because shrink reads its box as a long and a short side, this one box serves both
       // landscape and portrait videos.
       return std::vector<VideoEditOperation>{resize_to(854, 480, ResizeFit::shrink),
                                              compress_to(CompressTier::small)};
     }},
    {"builtin-tiktok",
     [] {
       // Pad gives a portrait frame of exactly 1080x1920, with bars where the video's proportions
       // differ. The sound is normalised as well.
       return std::vector<VideoEditOperation>{
           resize_to(1080, 1920, ResizeFit::pad), compress_to(CompressTier::social),
           with_kind(VideoEditOperationKind::normalize_audio)};
     }},
    {"builtin-youtube",
     [] {
       return std::vector<VideoEditOperation>{resize_to(1920, 1080, ResizeFit::pad),
                                              compress_to(CompressTier::balanced)};
     }},
}};

}  // namespace

// Accepts an object with named fields or an array in table order: ["trim", 5, 10] sets the kind, a
// start of 5 and a duration of 10. Fields not given keep the defaults of OperationJson. Only the
// types are checked here; whether the kind exists is decided in convert_operation_json.
Result<OperationJson> operation_json_from_value(const nlohmann::json& value) {
  OperationJson record;
  if (value.is_object()) {
    bool has_kind = false;
    // The sorted JSON visits keys in byte order and holds only the last of a repeated key.
    for (const auto& [key, item] : value.items()) {
      const OperationField* field = find_field(key);
      // Unknown keys are skipped whatever their value, so extra data in an object does no harm to
      // the reading.
      if (field == nullptr) {
        continue;
      }
      // The first wrong type ends the reading, and keys come in byte order: if both "fit" and
      // "width" are wrong, "fit" is reported. Such an error also comes before that of a missing
      // kind.
      if (auto read = read_field(item, field->member, record); !read) {
        return std::move(read).take_error();
      }
      has_kind = has_kind || field->key == "kind";
    }
    if (!has_kind) {
      return make_error(json_missing_field_text("kind"));
    }
    return record;
  }
  if (value.is_array()) {
    // The kind stands first in the array form, so any array with an element supplies it and only
    // the empty one has to be refused for lacking it.
    if (value.empty()) {
      return make_error(json_invalid_length_text(0, "struct OperationJson with 33 elements"));
    }
    // This limit also keeps the index below within the field table. A shorter array is fine and
    // leaves the later fields at their defaults.
    if (value.size() > kOperationFields.size()) {
      return make_error(json_invalid_length_text(value.size(), kFewerArrayElements));
    }
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (auto read = read_field(value[index], kOperationFields[index].member, record); !read) {
        return std::move(read).take_error();
      }
    }
    return record;
  }
  return make_error(json_invalid_type_text(value, "struct OperationJson"));
}

VideoEditOperation default_video_edit_operation() { return VideoEditOperation{}; }

// Turns one JSON element into an operation in three steps: read the record, find the kind, copy
// the settings. It limits some values but doesn't judge whether the edit makes sense;
// validate_video_edit_operation does that and isn't called from here.
Result<VideoEditOperation> convert_operation_json(const nlohmann::json& element) {
  auto read = operation_json_from_value(element);
  if (!read) {
    return make_error("Could not read one edit setting: " + read.error());
  }
  const OperationJson& record = *read;
  // "TRIM" is found as "trim", but spaces around the name are kept and make it unsupported. The
  // error text shows the lowered name.
  const std::string kind_name = text::ascii_lower(record.kind);
  const auto found = std::find_if(kKindNames.begin(), kKindNames.end(),
                                  [&](const KindName& entry) { return entry.name == kind_name; });
  if (found == kKindNames.end()) {
    return make_error("Unsupported edit type '" + kind_name + "'.");
  }

  VideoEditOperation operation;
  // The settings of every kind are filled in, whatever this one is; later code reads just the
  // group that belongs to the kind.
  operation.kind = found->kind;
  // Raising a negative start to zero happens before the kept length is worked out: start -3 with
  // end time 5 keeps 5 seconds, not 8.
  operation.trim.start_seconds = at_least_zero(record.start_seconds);
  operation.trim.duration_seconds = at_least_zero(record.duration_seconds);
  operation.trim.end_seconds = at_least_zero(record.end_seconds);
  // Any other mode, the empty one included, means the trim goes by its duration.
  operation.trim.use_end = text::ascii_iequals(record.keep_mode, "end_time");
  operation.resize.width = record.width;
  operation.resize.height = record.height;
  operation.resize.fit = fit_from_text(record.fit);
  // Crop shares the width and height fields with resize, so the same two numbers land in both
  // groups.
  operation.crop.x = record.x;
  operation.crop.y = record.y;
  operation.crop.width = record.width;
  operation.crop.height = record.height;
  operation.compress_tier = tier_from_text(record.tier);
  operation.rotation = rotation_from_text(record.rotation);
  operation.flip = flip_from_text(record.flip);
  operation.speed.multiplier = record.multiplier;
  operation.speed.keep_natural_audio_pitch = record.keep_natural_audio_pitch;
  // Fade lengths are copied as given. A negative one acts as no fade, since the filters and the
  // check both test for more than zero.
  operation.fade.fade_in_seconds = record.fade_in_seconds;
  operation.fade.fade_out_seconds = record.fade_out_seconds;
  operation.fade.also_fade_audio = record.also_fade_audio;
  operation.music.path = record.music_path;
  operation.music.fade_in_seconds = record.music_fade_in_seconds;
  operation.music.fade_out_seconds = record.music_fade_out_seconds;
  // Out-of-range volumes are pulled to the nearest limit instead of refused: 150 becomes 100 and
  // -5 becomes 0. Opacity below is treated likewise, so 1.7 becomes 1.
  operation.music.volume_percent = std::clamp(record.volume_percent, 0, 100);
  operation.music.loop_if_shorter = record.loop_if_shorter;
  operation.captions_path = record.captions_path;
  operation.watermark.image_path = record.image_path;
  operation.watermark.position = record.position;
  operation.watermark.size = record.size;
  operation.watermark.opacity = std::clamp(record.opacity, 0.0, 1.0);
  operation.title_text = record.text;
  return operation;
}

// All or nothing: the first element that can't be read ends the parsing with its error, and the
// operations before it are dropped. An empty list is an error too, so a successful result holds at
// least one operation, in the order given.
Result<std::vector<VideoEditOperation>> parse_video_edit_operations(std::string_view text) {
  auto document = read_json_text<nlohmann::json>(text);
  if (!document) {
    return make_error("Could not read edit settings: " + document.error());
  }
  if (!document->is_array()) {
    return make_error("Edit settings must be a list.");
  }
  if (document->empty()) {
    return make_error(kNoEditOperationsText);
  }
  std::vector<VideoEditOperation> operations;
  operations.reserve(document->size());
  for (const nlohmann::json& element : *document) {
    auto operation = convert_operation_json(element);
    if (!operation) {
      return std::move(operation).take_error();
    }
    operations.push_back(std::move(*operation));
  }
  return operations;
}

// The one place that settles how long a trim lasts, shared by the check, the filters and the
// length sums. By end time, 5 to 12 keeps 7 seconds, and 12 to 5 gives -7, raised to 0, which
// callers treat as keeping nothing.
double trim_kept_seconds(const VideoTrimSettings& trim) {
  return at_least_zero(trim.use_end ? trim.end_seconds - trim.start_seconds
                                    : trim.duration_seconds);
}

// Checks one operation by itself, looking only at the settings of its kind; it knows neither the
// clip's length nor the other operations.
Result<void> validate_video_edit_operation(const VideoEditOperation& operation) {
  switch (operation.kind) {
    case VideoEditOperationKind::trim:
      if (!(trim_kept_seconds(operation.trim) > 0)) {
        return make_error(kTrimLengthText);
      }
      break;
    case VideoEditOperationKind::resize:
      // Only the width is required. A height below 1 is allowed because resize_filter then derives
      // it from the width.
      if (operation.resize.width < 1) {
        return make_error("Resize width must be greater than zero.");
      }
      break;
    case VideoEditOperationKind::speed:
      // The limits lie a hair outside 0.5 and 4 so that a value a rounding error away from either
      // end is still accepted.
      if (operation.speed.multiplier < 0.499999 || operation.speed.multiplier > 4.000001) {
        return make_error("Choose a speed between half as fast and four times as fast.");
      }
      break;
    case VideoEditOperationKind::fade:
      // One fade above zero is enough; the other may be zero.
      if (!(operation.fade.fade_in_seconds > 0) && !(operation.fade.fade_out_seconds > 0)) {
        return make_error(kNoFadeText);
      }
      break;
    case VideoEditOperationKind::crop:
      if (operation.crop.width < 1 || operation.crop.height < 1) {
        return make_error("Crop width and height must be greater than zero.");
      }
      break;
    case VideoEditOperationKind::background_music:
      // Only blank paths are caught here, as with captions and watermarks below; whether the file
      // exists isn't looked at.
      if (text::is_blank(operation.music.path)) {
        return make_error(kNoMusicFileText);
      }
      break;
    case VideoEditOperationKind::captions:
      if (text::is_blank(operation.captions_path)) {
        return make_error("Choose a captions file.");
      }
      break;
    case VideoEditOperationKind::watermark:
      if (text::is_blank(operation.watermark.image_path)) {
        return make_error("Choose an image for the watermark.");
      }
      break;
    case VideoEditOperationKind::text_titles:
      if (text::is_blank(operation.title_text)) {
        return make_error("Enter text for the title overlay.");
      }
      break;
    // Kinds without a case here, such as mute, flip and rotate, have no setting that could be
    // refused and pass.
    default:
      break;
  }
  return ok_result();
}

// The id must match exactly, case included. An unknown id gives nullopt, which the caller turns
// into its own error.
std::optional<std::vector<VideoEditOperation>> builtin_video_edit_template(std::string_view id) {
  const auto found = std::find_if(kTemplates.begin(), kTemplates.end(),
                                  [&](const BuiltinTemplate& entry) { return entry.id == id; });
  if (found == kTemplates.end()) {
    return std::nullopt;
  }
  return found->build();
}

Result<std::vector<VideoEditOperation>> resolve_video_edit_operations(
    const std::optional<std::string>& preset, const std::optional<std::string>& operations_text) {
  // Operations text wins over a preset when both are given, and a failure to parse it is returned
  // without falling back to the preset. Text of spaces only counts as not given.
  if (operations_text && !text::is_blank(*operations_text)) {
    return parse_video_edit_operations(text::trim(*operations_text));
  }
  if (preset) {
    if (auto operations = builtin_video_edit_template(*preset)) {
      return std::move(*operations);
    }
    return make_error("Unknown video edit template '" + *preset + "'.");
  }
  // Reached when there is neither usable text nor a preset; the message is the one an empty list
  // gets.
  return make_error(kNoEditOperationsText);
}

}  // namespace corvanthel::tools
