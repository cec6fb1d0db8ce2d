/*
 * Follows edit settings from JSON text to checked operations. One JSON element becomes an
 * OperationJson that still holds words and numbers as they were sent. parse_video_edit_operations
 * turns a list of such elements into typed operations, folding words and clamping numbers on the
 * way, and validate_video_edit_operation then judges a single operation by what its kind needs.
 * Built-in templates join that path as typed operations, and resolve_video_edit_operations chooses
 * between them and the text. Error texts are compared in full, so a change of wording in the
 * readers fails here.
 */
#include "core/tools/media/video_edit_operations.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/app/edit_templates.hpp"

namespace corvanthel::tools {
namespace {

using Kind = VideoEditOperationKind;

// Reports a refused record without stopping the test, then returns a default record so that the
// caller's comparisons still have something to read. The text must be valid JSON, because
// nlohmann's parse throws on a syntax error before the record reader is reached.
OperationJson read_record(const std::string& json_text) {
  auto record = operation_json_from_value(nlohmann::json::parse(json_text));
  EXPECT_TRUE(record.ok()) << record.error();
  return record.ok() ? *record : OperationJson{};
}

// A record can be sent as an object with named keys or as an array whose values are matched by
// position. Both forms fill whatever is left out with the same defaults, so a default changed for
// one form has to change for the other.
TEST(VideoEditOperationRecord, ObjectAndArrayShapesTakeDefaults) {
  const OperationJson object = read_record(R"({"kind":"trim"})");
  EXPECT_EQ(object.kind, "trim");
  EXPECT_EQ(object.start_seconds, 0);
  EXPECT_EQ(object.duration_seconds, 30);
  EXPECT_EQ(object.end_seconds, 30);
  EXPECT_EQ(object.volume_percent, 50);
  EXPECT_EQ(object.music_fade_in_seconds, 2);
  EXPECT_TRUE(object.keep_natural_audio_pitch);
  EXPECT_TRUE(object.loop_if_shorter);
  EXPECT_TRUE(object.entire_video);
  EXPECT_EQ(object.vertical_position, "bottom");
  EXPECT_EQ(object.style, "white_shadow");
  EXPECT_EQ(object.position, "bottom");
  EXPECT_EQ(object.size, "medium");
  EXPECT_EQ(object.opacity, 0.8);

  // A short array fills fields from the front: 5 is the start and 10 the duration. The fourth
  // value is absent, so the end stays at its default of 30 and is not worked out as 5 + 10.
  const OperationJson array = read_record(R"(["trim", 5, 10])");
  EXPECT_EQ(array.kind, "trim");
  EXPECT_EQ(array.start_seconds, 5);
  EXPECT_EQ(array.duration_seconds, 10);
  EXPECT_EQ(array.end_seconds, 30);
  EXPECT_EQ(array.width, 0);

  // All 33 positions, in declared order.
  const OperationJson full = read_record(
      R"(["speed",1,2,3,"end_time",4,5,"pad","high",1.5,false,6,7,true,8,9,"ccw","vertical",
          "m.mp3",70,0.5,1.5,false,"c.srt","top","s","large","w.png","top_left","small",0.3,
          "Hi",false])");
  // The multiplier is the tenth value and the pitch flag the eleventh. A field inserted or moved
  // in the declaration shifts what follows it, which the later checks catch: x and y must still
  // find 8 and 9 in the fifteenth and sixteenth places, and the last two places must give "Hi" and
  // false.
  EXPECT_EQ(full.multiplier, 1.5);
  EXPECT_FALSE(full.keep_natural_audio_pitch);
  EXPECT_EQ(full.x, 8);
  EXPECT_EQ(full.y, 9);
  EXPECT_EQ(full.music_path, "m.mp3");
  EXPECT_EQ(full.captions_path, "c.srt");
  EXPECT_EQ(full.image_path, "w.png");
  EXPECT_EQ(full.opacity, 0.3);
  EXPECT_EQ(full.text, "Hi");
  EXPECT_FALSE(full.entire_video);

  // An unknown key is skipped whatever its value holds, here a list with a nested null.
  EXPECT_EQ(read_record(R"({"kind":"trim","note":[1,2,{"a":null}]})").kind, "trim");
  // With a repeated key the last value wins, because the JSON object is built before the record is
  // read and a later entry replaces the earlier one.
  EXPECT_EQ(read_record(R"({"kind":"trim","kind":"mute"})").kind, "mute");
  EXPECT_EQ(read_record(R"({"kind":"resize","width":1280})").width, 1280);
  // The lowest i32 value is still accepted; one less is refused in the next test.
  EXPECT_EQ(read_record(R"({"kind":"crop","x":-2147483648})").x, -2147483648);
  // A whole number is accepted for a floating point field. The reverse does not hold, since 1280.0
  // is refused for a width.
  EXPECT_EQ(read_record(R"({"kind":"fade","fade_in_seconds":2})").fade_in_seconds, 2.0);
}

// These inputs are valid JSON that cannot become a record. The messages name the JSON type that
// was found, usually with its value, and what the field expected, so they depend on how the reader
// formats numbers and quotes strings.
TEST(VideoEditOperationRecord, RefusesWithTheReadersTexts) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // nlohmann keeps object keys sorted, so for {"width":"x","kind":7} the fault in kind is reported
  // first although width was written first. A missing kind is noticed only after the present
  // values have been read, which is why {"width":"x"} complains about "x". Floats are written out
  // without an exponent: 1e21 becomes a 1 with 21 zeros and ".0". In the last case the first 33
  // values have fitting types, so only the extra one can cause the refusal.
  const Case cases[] = {
      {.name = "float into integer",
       .input = R"({"kind":"resize","width":1280.0})",
       .expected = "invalid type: floating point `1280.0`, expected i32"},
      {.name = "huge float written out",
       .input = R"({"kind":"resize","width":1e21})",
       .expected = "invalid type: floating point `1000000000000000000000.0`, expected i32"},
      {.name = "tiny float written out",
       .input = R"({"kind":"resize","width":1e-7})",
       .expected = "invalid type: floating point `0.0000001`, expected i32"},
      {.name = "null into integer",
       .input = R"({"kind":"resize","width":null})",
       .expected = "invalid type: null, expected i32"},
      {.name = "integer past i32",
       .input = R"({"kind":"resize","height":2147483648})",
       .expected = "invalid value: integer `2147483648`, expected i32"},
      {.name = "integer below i32",
       .input = R"({"kind":"crop","y":-2147483649})",
       .expected = "invalid value: integer `-2147483649`, expected i32"},
      {.name = "first key in byte order wins",
       .input = R"({"width":"x","kind":7})",
       .expected = "invalid type: integer `7`, expected a string"},
      {.name = "wrong value before missing kind",
       .input = R"({"width":"x"})",
       .expected = "invalid type: string \"x\", expected i32"},
      {.name = "missing kind",
       .input = R"({"start_seconds":1})",
       .expected = "missing field `kind`"},
      {.name = "key case matters",
       .input = R"({"Kind":"trim"})",
       .expected = "missing field `kind`"},
      {.name = "string into number, quotes escaped",
       .input = R"({"kind":"trim","start_seconds":"a\"b\\"})",
       .expected = R"(invalid type: string "a\"b\\", expected f64)"},
      {.name = "integer into flag",
       .input = R"({"kind":"speed","keep_natural_audio_pitch":1})",
       .expected = "invalid type: integer `1`, expected a boolean"},
      {.name = "boolean into text",
       .input = R"({"kind":"watermark","image_path":true})",
       .expected = "invalid type: boolean `true`, expected a string"},
      {.name = "map into number",
       .input = R"({"kind":"speed","multiplier":{}})",
       .expected = "invalid type: map, expected f64"},
      {.name = "sequence into text in array form",
       .input = R"(["trim",0,1,2,[]])",
       .expected = "invalid type: sequence, expected a string"},
      {.name = "string element",
       .input = R"("trim")",
       .expected = "invalid type: string \"trim\", expected struct OperationJson"},
      {.name = "number element",
       .input = "2.5",
       .expected = "invalid type: floating point `2.5`, expected struct OperationJson"},
      {.name = "empty array",
       .input = "[]",
       .expected = "invalid length 0, expected struct OperationJson with 33 elements"},
      {.name = "34 values",
       .input = R"(["trim",0,0,0,"",0,0,"","",1,true,0,0,false,0,0,"","","",50,2,2,true,"",
                   "","","","","","",0.8,"",true,1])",
       .expected = "invalid length 34, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    // The trace adds the case name to a failure, as the loop runs the same checks for the whole
    // table.
    SCOPED_TRACE(c.name);
    auto record = operation_json_from_value(nlohmann::json::parse(c.input));
    // A fatal check, so error() is read only from a refused record. It also ends the test, leaving
    // later cases unrun after such a failure.
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error(), c.expected);
  }
}

// One bad element refuses the whole list; no partial result is returned for the elements before
// it. The messages show the stage that failed: the text as JSON, the list itself, one element's
// fields, or its kind.
TEST(VideoEditOperationList, RefusesListsAsAWhole) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {.name = "empty list", .input = "[]", .expected = "Add at least one edit operation."},
      {.name = "object", .input = "{}", .expected = "Edit settings must be a list."},
      {.name = "string", .input = R"("trim")", .expected = "Edit settings must be a list."},
      {.name = "unclosed",
       .input = R"([{"kind":"trim"})",
       .expected = "Could not read edit settings: parse error at line 1, column 17: syntax error "
                   "while parsing array - unexpected end of input; expected ']'"},
      {.name = "trailing text",
       .input = "[{\"kind\":\"trim\"}]\n x",
       .expected = "Could not read edit settings: parse error at line 2, column 2: syntax error "
                   "while parsing value - invalid literal; last read: '\"trim\"}]<U+000A> x'; "
                   "expected end of input"},
      {.name = "number overflow",
       .input = R"([{"kind":"trim","start_seconds":1e999}])",
       .expected = "Could not read edit settings: number overflow parsing '1e999'"},
      {.name = "unknown kind shown lower-cased, earlier good element dropped",
       .input = R"([{"kind":"Trim"},{"kind":"Blur"}])",
       .expected = "Unsupported edit type 'blur'."},
      {.name = "padded kind is no kind",
       .input = R"([{"kind":" trim"}])",
       .expected = "Unsupported edit type ' trim'."},
      {.name = "element fault gets its prefix",
       .input = R"([{"kind":"mute"},{"start_seconds":1}])",
       .expected = "Could not read one edit setting: missing field `kind`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto operations = parse_video_edit_operations(c.input);
    ASSERT_FALSE(operations.ok());
    EXPECT_EQ(operations.error(), c.expected);
  }
}

// Wraps one element in a list, because the parser takes only lists. Google Test's ASSERT macros
// need a function that returns void, so failures are recorded here without stopping and a default
// operation is returned.
VideoEditOperation parse_one(const std::string& element) {
  auto operations = parse_video_edit_operations("[" + element + "]");
  EXPECT_TRUE(operations.ok()) << operations.error();
  // ok() has to be tested first, since the size can be read only from a successful result.
  if (!operations.ok() || operations->size() != 1) {
    ADD_FAILURE() << "one operation expected";
    return {};
  }
  return operations->front();
}

// Unrecognised words for fit, tier, flip and keep_mode do not fail; they fall back to a default
// choice. Numbers out of range are pulled to the nearest limit. Only the kind itself can make an
// element be refused for its wording.
TEST(VideoEditOperationList, ReadsKindsWordsAndClamps) {
  struct Case {
    const char* name;
    std::string element;
    // A predicate for each case lets the table look at different fields of the operation while the
    // loop stays the same.
    std::function<bool(const VideoEditOperation&)> holds;
  };
  // Matching differs by field. The fit is trimmed, Unicode spaces included, but keeps its case, so
  // " pad " works and "Pad" falls back to exact. Tier, rotation, flip and keep_mode ignore case,
  // while tier and keep_mode are not trimmed, so " small" becomes balanced. Volume is held within
  // 0 to 100 and opacity within 0 to 1: 150 gives 100 and -0.2 gives 0. Titles and music paths
  // keep their outer blanks.
  const Case cases[] = {
      {"normalize", R"({"kind":"normalize"})",
       [](auto& op) { return op.kind == Kind::normalize_audio; }},
      {"NORMALIZE_AUDIO", R"({"kind":"NORMALIZE_AUDIO"})",
       [](auto& op) { return op.kind == Kind::normalize_audio; }},
      {"text titles", R"({"kind":"Text_Titles","text":" Hi "})",
       [](auto& op) { return op.kind == Kind::text_titles && op.title_text == " Hi "; }},
      {"fit trimmed", R"({"kind":"resize","fit":" pad "})",
       [](auto& op) { return op.resize.fit == ResizeFit::pad; }},
      {"fit trimmed of unicode space", "{\"kind\":\"resize\",\"fit\":\"\\u2003shrink\\u00a0\"}",
       [](auto& op) { return op.resize.fit == ResizeFit::shrink; }},
      {"fit case matters", R"({"kind":"resize","fit":"Pad"})",
       [](auto& op) { return op.resize.fit == ResizeFit::exact; }},
      {"tier folded", R"({"kind":"compress","tier":"Social_Media"})",
       [](auto& op) { return op.compress_tier == CompressTier::social; }},
      {"tier higher_quality", R"({"kind":"compress","tier":"higher_quality"})",
       [](auto& op) { return op.compress_tier == CompressTier::high; }},
      {"tier smaller_file", R"({"kind":"compress","tier":"SMALLER_FILE"})",
       [](auto& op) { return op.compress_tier == CompressTier::small; }},
      {"tier not trimmed", R"({"kind":"compress","tier":" small"})",
       [](auto& op) { return op.compress_tier == CompressTier::balanced; }},
      {"rotation CCW", R"({"kind":"rotate","rotation":"CCW"})",
       [](auto& op) { return op.rotation == RotationTurn::counter_clockwise_90; }},
      {"rotation upside_down", R"({"kind":"rotate","rotation":"Upside_Down"})",
       [](auto& op) { return op.rotation == RotationTurn::upside_down; }},
      {"rotation 180", R"({"kind":"rotate","rotation":"180"})",
       [](auto& op) { return op.rotation == RotationTurn::upside_down; }},
      {"rotation 270", R"({"kind":"rotate","rotation":"270"})",
       [](auto& op) { return op.rotation == RotationTurn::clockwise_90; }},
      {"flip Vertical", R"({"kind":"flip","flip":"Vertical"})",
       [](auto& op) { return op.flip == FlipDirection::vertical; }},
      {"flip other", R"({"kind":"flip","flip":"sideways"})",
       [](auto& op) { return op.flip == FlipDirection::horizontal; }},
      {"keep_mode folded", R"({"kind":"trim","keep_mode":"END_TIME"})",
       [](auto& op) { return op.trim.use_end; }},
      {"keep_mode not trimmed", R"({"kind":"trim","keep_mode":"end_time "})",
       [](auto& op) { return !op.trim.use_end; }},
      {"volume high", R"({"kind":"background_music","music_path":"a","volume_percent":150})",
       [](auto& op) { return op.music.volume_percent == 100; }},
      {"volume low", R"({"kind":"background_music","music_path":"a","volume_percent":-5})",
       [](auto& op) { return op.music.volume_percent == 0; }},
      {"opacity high", R"({"kind":"watermark","image_path":"w","opacity":1.5})",
       [](auto& op) { return op.watermark.opacity == 1; }},
      {"opacity low", R"({"kind":"watermark","image_path":"w","opacity":-0.2})",
       [](auto& op) { return op.watermark.opacity == 0; }},
      {"watermark position kept as sent", R"({"kind":"watermark","image_path":"w"})",
       [](auto& op) { return op.watermark.position == "bottom"; }},
      {"negative times raised", R"({"kind":"trim","start_seconds":-3,"end_seconds":-1})",
       [](auto& op) { return op.trim.start_seconds == 0 && op.trim.end_seconds == 0; }},
      {"size feeds resize and crop", R"({"kind":"crop","width":100,"height":50,"x":-20})",
       [](auto& op) {
         // One width and height pair in the record fills both the resize and the crop settings,
         // whatever the kind. The crop offset is not clamped, so -20 survives, unlike a negative
         // trim time, which is raised to 0.
         return op.crop.width == 100 && op.crop.height == 50 && op.crop.x == -20 &&
                op.resize.width == 100 && op.resize.height == 50;
       }},
      {"music path kept with blanks", R"({"kind":"background_music","music_path":" a.mp3 "})",
       [](auto& op) { return op.music.path == " a.mp3 "; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The operation is a temporary that lives until the predicate has returned, so the predicate
    // may take it by reference.
    EXPECT_TRUE(c.holds(parse_one(c.element)));
  }
}

// Operations keep the order they were sent in, and equal ones are not merged. The list also mixes
// both element forms, which the parser accepts side by side.
TEST(VideoEditOperationList, KeepsArrayOrderAndRepeats) {
  auto operations = parse_video_edit_operations(
      R"([{"kind":"mute"},["trim",1,2],{"kind":"mute"},{"kind":"stabilize"}])");
  ASSERT_TRUE(operations.ok()) << operations.error();
  std::vector<Kind> kinds;
  for (const auto& op : *operations) {
    kinds.push_back(op.kind);
  }
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::mute, Kind::trim, Kind::mute, Kind::stabilize}));
  // In ["trim",1,2] the 2 is the duration, not the end time.
  EXPECT_EQ((*operations)[1].trim.duration_seconds, 2);
}

// Validation sees values after parsing has clamped and defaulted them, so each case goes through
// parse_one first. An operation is judged only by the fields its kind uses: mute passes with a
// width of -1, and stabilize with a multiplier of 99.
TEST(VideoEditOperationCheck, PassesOrNamesTheProblem) {
  const std::string trim = "Trim length must be greater than 0 seconds.";
  const std::string speed = "Choose a speed between half as fast and four times as fast.";
  struct Case {
    const char* name;
    std::string element;
    std::string expected;  // empty: passes
  };
  // The speed limits of 0.5 and 4 have a small tolerance: 4.0000005 passes, while 4.5 and 0.49 do
  // not. A resize needs a width but may leave out the height, whereas a crop needs both. One
  // positive fade is enough, even beside a negative one. Paths and titles made only of whitespace
  // count as missing, including the ideographic space U+3000, yet " a.mp3 " passes because
  // something remains between the blanks.
  const Case cases[] = {
      {"end before start", R"({"kind":"trim","keep_mode":"end_time","start_seconds":10,"end_seconds":5})", trim},
      {"end after start", R"({"kind":"trim","keep_mode":"end_time","start_seconds":10,"end_seconds":12})", ""},
      {"zero duration", R"({"kind":"trim","duration_seconds":0})", trim},
      {"negative duration", R"({"kind":"trim","duration_seconds":-4})", trim},
      {"speed 0.5", R"({"kind":"speed","multiplier":0.5})", ""},
      {"speed 4", R"({"kind":"speed","multiplier":4})", ""},
      {"speed 4.0000005", R"({"kind":"speed","multiplier":4.0000005})", ""},
      {"speed 0.4999995", R"({"kind":"speed","multiplier":0.4999995})", ""},
      {"speed 0.49", R"({"kind":"speed","multiplier":0.49})", speed},
      {"speed 4.5", R"({"kind":"speed","multiplier":4.5})", speed},
      {"fade out only", R"({"kind":"fade","fade_in_seconds":-1,"fade_out_seconds":2})", ""},
      {"no fade", R"({"kind":"fade"})", "Add a fade in, a fade out, or both."},
      {"resize without height", R"({"kind":"resize","width":1280})", ""},
      {"resize without width", R"({"kind":"resize","height":720})",
       "Resize width must be greater than zero."},
      {"crop off the edge", R"({"kind":"crop","width":100,"height":100,"x":-20})", ""},
      {"crop without height", R"({"kind":"crop","width":100})",
       "Crop width and height must be greater than zero."},
      {"music of blanks", R"({"kind":"background_music","music_path":"   "})",
       "Choose a music file for the background music edit."},
      {"music between blanks", R"({"kind":"background_music","music_path":" a.mp3 "})", ""},
      {"captions blank", "{\"kind\":\"captions\",\"captions_path\":\"\\u3000\"}",
       "Choose a captions file."},
      {"watermark blank", R"({"kind":"watermark"})", "Choose an image for the watermark."},
      {"title blank", R"({"kind":"text_titles","text":"\t"})", "Enter text for the title overlay."},
      {"mute reads no tier", R"({"kind":"mute","tier":"high","width":-1})", ""},
      {"stabilize", R"({"kind":"stabilize","multiplier":99})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = validate_video_edit_operation(parse_one(c.element));
    // An empty expected text marks a case that must pass; otherwise the exact message is compared.
    if (c.expected.empty()) {
      EXPECT_TRUE(check.ok()) << check.error();
    } else {
      ASSERT_FALSE(check.ok());
      EXPECT_EQ(check.error(), c.expected);
    }
  }
  // In end mode the kept length is the end minus the start, 12 - 10 = 2, and the default duration
  // of 30 plays no part.
  EXPECT_EQ(trim_kept_seconds(parse_one(
                R"({"kind":"trim","keep_mode":"end_time","start_seconds":10,"end_seconds":12})")
                .trim),
            2);
}

// The default operation must pass validation without any change.
TEST(VideoEditOperationCheck, DefaultIsAThirtySecondTrim) {
  const VideoEditOperation op = default_video_edit_operation();
  EXPECT_EQ(op.kind, Kind::trim);
  EXPECT_EQ(op.trim.start_seconds, 0);
  EXPECT_EQ(op.trim.duration_seconds, 30);
  EXPECT_FALSE(op.trim.use_end);
  // This differs from the record's default: an element sent without a position gives "bottom",
  // while the default operation starts with "bottom_right".
  EXPECT_EQ(op.watermark.position, "bottom_right");
  EXPECT_EQ(op.watermark.size, "medium");
  EXPECT_EQ(op.watermark.opacity, 0.8);
  EXPECT_EQ(op.music.volume_percent, 50);
  EXPECT_EQ(op.compress_tier, CompressTier::balanced);
  EXPECT_EQ(op.rotation, RotationTurn::clockwise_90);
  EXPECT_TRUE(validate_video_edit_operation(op).ok());
}

// Reduces a list to its kinds so that length, order and repeats can be compared in one step.
std::vector<Kind> kinds_of(const std::vector<VideoEditOperation>& operations) {
  std::vector<Kind> kinds;
  for (const auto& op : operations) {
    kinds.push_back(op.kind);
  }
  return kinds;
}

// Pins the contents of the built-in templates, since a changed size or tier would still pass
// validation and so go unnoticed there.
TEST(VideoEditTemplates, BuiltInListsHoldTheirOperations) {
  auto email = builtin_video_edit_template("builtin-email");
  ASSERT_TRUE(email);
  // Fatal, because the lines below index into the list and rely on its length.
  ASSERT_EQ(kinds_of(*email), (std::vector<Kind>{Kind::resize, Kind::compress}));
  EXPECT_EQ((*email)[0].resize.width, 854);
  EXPECT_EQ((*email)[0].resize.height, 480);
  EXPECT_EQ((*email)[0].resize.fit, ResizeFit::shrink);
  EXPECT_EQ((*email)[1].compress_tier, CompressTier::small);

  auto tiktok = builtin_video_edit_template("builtin-tiktok");
  ASSERT_TRUE(tiktok);
  ASSERT_EQ(kinds_of(*tiktok),
            (std::vector<Kind>{Kind::resize, Kind::compress, Kind::normalize_audio}));
  EXPECT_EQ((*tiktok)[0].resize.width, 1080);
  EXPECT_EQ((*tiktok)[0].resize.height, 1920);
  EXPECT_EQ((*tiktok)[0].resize.fit, ResizeFit::pad);
  EXPECT_EQ((*tiktok)[1].compress_tier, CompressTier::social);

  auto youtube = builtin_video_edit_template("builtin-youtube");
  ASSERT_TRUE(youtube);
  ASSERT_EQ(kinds_of(*youtube), (std::vector<Kind>{Kind::resize, Kind::compress}));
  EXPECT_EQ((*youtube)[0].resize.width, 1920);
  EXPECT_EQ((*youtube)[0].resize.fit, ResizeFit::pad);
  EXPECT_EQ((*youtube)[1].compress_tier, CompressTier::balanced);

  auto trim = builtin_video_edit_template("builtin-trim");
  ASSERT_TRUE(trim);
  ASSERT_EQ(kinds_of(*trim), (std::vector<Kind>{Kind::trim}));
  EXPECT_EQ((*trim)[0].trim.start_seconds, 0);
  // Asks for the kept length instead of the duration field, so it holds for whichever trim mode
  // the template uses.
  EXPECT_EQ(trim_kept_seconds((*trim)[0].trim), 30);

  // Templates are built as typed operations without passing through the parser, so their values
  // are validated here explicitly.
  for (const auto* id : {"builtin-trim", "builtin-email", "builtin-tiktok", "builtin-youtube"}) {
    SCOPED_TRACE(id);
    const auto ops = builtin_video_edit_template(id);
    ASSERT_TRUE(ops);
    for (const auto& op : *ops) {
      EXPECT_TRUE(validate_video_edit_operation(op).ok());
    }
  }
  // Template ids must match exactly: neither case nor a leading blank is forgiven.
  EXPECT_FALSE(builtin_video_edit_template("Builtin-Email"));
  EXPECT_FALSE(builtin_video_edit_template(" builtin-email"));
}

// The list of templates and the operations behind them are declared separately. This ties them
// together: a listed id must resolve, and its stated count must equal the number of operations it
// yields.
TEST(VideoEditTemplates, EveryListedTemplateResolvesWithItsCount) {
  for (const app::EditTemplate& listed : app::builtin_video_templates()) {
    SCOPED_TRACE(listed.id);
    auto operations = resolve_video_edit_operations(listed.id, std::nullopt);
    ASSERT_TRUE(operations.ok()) << operations.error();
    // The size is unsigned, so it is cast to the signed type of the listed count before the
    // comparison.
    EXPECT_EQ(static_cast<std::int32_t>(operations->size()), listed.operation_count);
  }
}

// Text that holds more than whitespace decides the outcome, even when it fails to parse. The
// preset is used only when the text is absent or blank.
TEST(VideoEditTemplates, ChoosesBetweenTextAndPreset) {
  using Text = std::optional<std::string>;
  struct Case {
    const char* name;
    Text preset;
    Text operations;
    std::vector<Kind> expected;
    std::string error;
  };
  // "[]" is text, so it gives the empty list error although a good preset is present, while "   "
  // falls through to the preset's three operations. An empty preset is still a preset and is
  // looked up as '', unlike an absent one, which gives the same message as an empty list.
  const Case cases[] = {
      {"text wins", "builtin-email", R"([{"kind":"mute"}])", {Kind::mute}, ""},
      {"padded text parsed", std::nullopt, "  \n[{\"kind\":\"mute\"}]\t", {Kind::mute}, ""},
      {"blank text falls to preset", "builtin-tiktok", "   ",
       {Kind::resize, Kind::compress, Kind::normalize_audio}, ""},
      {"trim template", "builtin-trim", std::nullopt, {Kind::trim}, ""},
      {"empty list never replaced", "builtin-email", "[]", {}, "Add at least one edit operation."},
      {"preset case", "Builtin-Email", std::nullopt, {},
       "Unknown video edit template 'Builtin-Email'."},
      {"preset blank", " builtin-email", std::nullopt, {},
       "Unknown video edit template ' builtin-email'."},
      {"preset empty", "", std::nullopt, {}, "Unknown video edit template ''."},
      {"neither", std::nullopt, std::nullopt, {}, "Add at least one edit operation."},
      {"blank text and no preset", std::nullopt, " ", {}, "Add at least one edit operation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto operations = resolve_video_edit_operations(c.preset, c.operations);
    // Success is expected when the case names no error; an empty kinds list alone does not mean
    // failure.
    if (c.error.empty()) {
      ASSERT_TRUE(operations.ok()) << operations.error();
      EXPECT_EQ(kinds_of(*operations), c.expected);
    } else {
      ASSERT_FALSE(operations.ok());
      EXPECT_EQ(operations.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace corvanthel::tools
