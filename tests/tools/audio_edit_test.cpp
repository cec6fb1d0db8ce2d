// "audio_edit": the operations' JSON form, templates and checks; filter chains with and without
// the input's length; encoders and argument lists; planning; runs of every operation kind and of
// the merge flow with the real ffmpeg.
// real_helpers: AudioEditRun AudioEditRunOperation
#include "core/tools/media/audio_edit.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <ostream>

#include "core/text.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/test_kit.hpp"
#include "kit/tool_requests.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using Kind = AudioEditOperationKind;
using Operations = std::vector<AudioEditOperation>;
using testing::TempDir;
using testing::touch;

// Each builder below starts from the tool's default operation and sets just the fields a test
// names, so an expected value that comes out of the parser must agree with those defaults too.
AudioEditOperation op(Kind kind) { return default_audio_edit_operation(kind); }

// Start and length are text here, not numbers, because the operation stores them as text. That
// lets the checks below pass values such as "x", "1:d=9" or " 2.50 ", which a double could not
// carry.
AudioEditOperation trim(std::string start, std::string duration) {
  AudioEditOperation operation = op(Kind::trim);
  operation.trim_start = std::move(start);
  operation.trim_duration = std::move(duration);
  return operation;
}

// Both lengths are set together, so no default fade slips into a case: fade(0, 2) is a fade-out
// alone and fade(0, 0) is no fade at all.
AudioEditOperation fade(double in, double out) {
  AudioEditOperation operation = op(Kind::fade);
  operation.fade_in_seconds = in;
  operation.fade_out_seconds = out;
  return operation;
}

// The pointer to member picks which double field to change, so one helper serves the volume, speed
// and silence cases while all the other fields stay at the defaults for that kind.
AudioEditOperation with_number(Kind kind, double AudioEditOperation::*field, double value) {
  AudioEditOperation operation = op(kind);
  operation.*field = value;
  return operation;
}

// Percent, not a factor: 50 becomes volume=0.5 in the filter text.
AudioEditOperation volume(double percent) {
  return with_number(Kind::volume, &AudioEditOperation::volume_percent, percent);
}

// A plain factor, unlike the volume: 2 means twice as fast and half as long.
AudioEditOperation speed(double multiplier) {
  return with_number(Kind::speed, &AudioEditOperation::speed_multiplier, multiplier);
}

// Called like a function with the inputs, the options and, where needed, a preset. It gives back a
// request already addressed to this tool, so a test that wants another tool id has to overwrite
// it.
const testing::ToolRequest edit_request("audio_edit");

// A failed run's reasons, for its failure message.
std::string skipped_reasons_text(const std::vector<std::string>& reasons) {
  // Every reason ends with a line break, and an empty list gives empty text, so it can be appended
  // to a message without a check first.
  std::string text;
  for (const std::string& reason : reasons) {
    text += reason + "\n";
  }
  return text;
}

// Malformed lists are compared by their whole error text, so a change in wording, and not just in
// what is accepted, fails here.
TEST(AudioEditOperations, JsonForms) {
  const std::string fault = "Could not read edit operations: ";
  struct Case {
    const char* name;
    const char* text;
    // A value means the text must parse to exactly this list; nullopt means it must be refused,
    // and only then is expected_error looked at.
    std::optional<Operations> expected;
    std::string expected_error;
  };
  // A start left out of the JSON reads as empty text, which differs from what op() gives. The
  // expected value therefore begins with the defaults and clears this one field.
  AudioEditOperation bare_trim = op(Kind::trim);
  bare_trim.trim_start = "";
  // An array fills the fields by position: "1" goes to the trim start, "30.00" to the trim length
  // and 50 to the volume. The length is not set here, so the row also holds the default length to
  // "30.00".
  AudioEditOperation positional = volume(50);
  positional.trim_start = "1";
  // Blank text counts as an empty list and not as an error. Unknown keys are dropped, but a known
  // key of the wrong type is refused with no conversion, so "100" does not pass for 100. The array
  // form takes at most nine values, hence the row with ten, and 1e999 is refused because it does
  // not fit a double.
  const Case cases[] = {
      {"blank", "  \n", Operations{}, ""},
      {"only a trim kind", R"([{"kind":"trim"}])", Operations{bare_trim}, ""},
      {"an extra key is ignored", R"([{"kind":"speed","loud":true}])",
       Operations{[] {
         AudioEditOperation s = op(Kind::speed);
         s.trim_start = "";
         return s;
       }()},
       ""},
      {"positional, the rest defaulted", R"([["volume","1","30.00",50]])",
       Operations{positional}, ""},
      {"kind names are case-sensitive", R"([{"kind":"Trim"}])", std::nullopt,
       fault + "unknown variant `Trim`, expected one of `trim`, `volume`, `normalize`, `merge`, "
               "`fade`, `remove_silence`, `speed`"},
      {"a number as a string", R"([{"kind":"volume","volume_percent":"100"}])", std::nullopt,
       fault + "invalid type: string \"100\", expected f64"},
      {"trim start as a number", R"([{"kind":"trim","trim_start":5}])", std::nullopt,
       fault + "invalid type: integer `5`, expected a string"},
      {"missing kind", R"([{"volume_percent":5}])", std::nullopt, fault + "missing field `kind`"},
      {"not a list", R"({"kind":"trim"})", std::nullopt,
       fault + "invalid type: map, expected a sequence"},
      {"ten positions", R"([["volume","","",1,1,1,1,1,1,1]])", std::nullopt,
       fault + "invalid length 10, expected fewer elements in array"},
      {"a number out of range", R"([{"kind":"fade","fade_in_seconds":1e999}])", std::nullopt,
       fault + "number overflow parsing '1e999'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_audio_edit_operations(c.text);
    // The ASSERT lines leave the test at once, because reading the list of a failed parse, or the
    // error of a good one, would have no meaning.
    if (c.expected) {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), c.expected_error);
    }
  }
  // Text after a complete list is an error as well. Only the start of the message is compared,
  // which leaves the parser free in how it describes the place after the line number.
  auto trailing = parse_audio_edit_operations("[] x");
  ASSERT_FALSE(trailing.ok());
  EXPECT_TRUE(text::starts_with(trailing.error(), fault + "parse error at line 1"))
      << trailing.error();
}

// The order of choice is: a list that does not parse is an error, a list with operations would be
// used, an empty one falls to the preset's template, and with no template either the request is
// refused.
TEST(AudioEditOperations, ChoosingTheList) {
  struct Case {
    const char* name;
    std::optional<std::string> preset;
    std::optional<std::string> operations;
    std::optional<Operations> expected;
    const char* expected_error;
  };
  // This is what "builtin-louder" must expand to, in this order: the gain comes first and the
  // normalisation then works on the louder sound.
  const Operations louder = {volume(125), op(Kind::normalize)};
  // "[]" and "   " both count as no list, so the first row reaches the template and the second has
  // nothing left to use. Preset names are matched as they are, with no trimming. "[1]" is not
  // empty but broken, and its error is reported although a valid template is named beside it.
  const Case cases[] = {
      {"an empty list falls to the template", "builtin-louder", "[]", louder, ""},
      {"blanks and no preset", std::nullopt, "   ", std::nullopt,
       "Add at least one edit operation."},
      {"a preset with a leading blank is no template", " builtin-louder", std::nullopt,
       std::nullopt, "Add at least one edit operation."},
      {"the combine template", "builtin-combine", std::nullopt,
       Operations{op(Kind::merge), op(Kind::normalize)}, ""},
      {"cleanup", "builtin-cleanup", std::nullopt,
       Operations{op(Kind::remove_silence), op(Kind::normalize)}, ""},
      {"a bad list wins over a template", "builtin-louder", "[1]", std::nullopt,
       "Could not read edit operations: invalid type: integer `1`, expected struct "
       "AudioEditOperation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto resolved = resolve_audio_edit_operations(c.preset, c.operations);
    if (c.expected) {
      ASSERT_TRUE(resolved.ok()) << resolved.error();
      EXPECT_EQ(*resolved, *c.expected);
    } else {
      ASSERT_FALSE(resolved.ok());
      EXPECT_EQ(resolved.error(), c.expected_error);
    }
  }
}

// A check returns nullopt for a good operation and otherwise the one text to show, so rows with
// two faults also fix which fault is named first.
TEST(AudioEditOperations, Checks) {
  struct Case {
    const char* name;
    AudioEditOperation operation;
    std::optional<std::string> expected;
  };
  // Shared by the rows whose start is not a plain decimal number, whatever the reason: a sign,
  // hex, inf, nan or stray characters.
  const std::string bad_start = "Trim start must be 0 or greater.";
  const std::string bad_length = "Trim length must be greater than 0 seconds.";
  // Both trim texts are tested for being blank before either is read as a number: trim("x", "")
  // complains about the missing length, not about "x". The number form is strict because the text
  // goes into an ffmpeg filter, where a colon starts another option and a comma another filter.
  // Limits are inclusive where a row passes: 400 percent and speeds 0.5 and 2 are fine, 400.5 and
  // 2.01 are not.
  const Case cases[] = {
      {"blank start first", trim(" ", "x"), "Enter where the trim should start in seconds."},
      {"blank duration", trim("x", ""), "Enter how many seconds to keep after the trim starts."},
      {"padded start passes", trim(" 2.50 ", "1"), std::nullopt},
      {".5 and 2e1 are decimals", trim(".5", "2e1"), std::nullopt},
      {"negative start", trim("-1", "1"), bad_start},
      {"inf", trim("inf", "1"), bad_start},
      {"nan", trim("nan", "1"), bad_start},
      {"hex", trim("0x1", "1"), bad_start},
      {"a colon would open a filter option", trim("1:d=9", "1"), bad_start},
      {"a comma would open a filter", trim("1,volume=9", "1"), bad_start},
      {"a quote", trim("'1'", "1"), bad_start},
      {"an inner blank", trim("1 5", "1"), bad_start},
      {"zero length", trim("0", "0"), bad_length},
      {"overflowing length", trim("0", "1e999"), bad_length},
      {"volume 400", volume(400), std::nullopt},
      {"volume 400.5", volume(400.5), "Volume cannot be higher than 400 percent."},
      {"volume 0", volume(0), "Volume must be greater than 0 percent."},
      {"speed 0.5", speed(0.5), std::nullopt},
      {"speed 2", speed(2), std::nullopt},
      {"speed 2.01", speed(2.01), "Speed must stay between 50 percent and 200 percent."},
      {"threshold 0",
       with_number(Kind::remove_silence, &AudioEditOperation::threshold_db, 0),
       "Silence threshold should be a negative dB value, such as -35."},
      {"silence length 0",
       with_number(Kind::remove_silence, &AudioEditOperation::minimum_silence_seconds, 0),
       "Silence length must be greater than 0 seconds."},
      {"no fade at all", fade(0, 0), "Add a fade in, a fade out, or both."},
      {"a negative fade", fade(-1, 2), "Fade lengths cannot be negative."},
      {"merge", op(Kind::merge), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares optionals as a whole, so an unexpected error and an expected one that is absent
    // both fail, and the texts are printed.
    EXPECT_EQ(validate_audio_edit_operation(c.operation), c.expected);
  }
}

TEST(AudioEditChain, WithAndWithoutTheInputLength) {
  // Left at its defaults, which are the -35 dB and 0.3 s written out in the filter text below.
  AudioEditOperation cleanup = op(Kind::remove_silence);
  // A stop_periods of -1 makes ffmpeg remove silence in the middle of the sound as well as at its
  // end; start_periods=1 deals with the silence before the first sound.
  const std::string silence =
      "silenceremove=start_periods=1:start_duration=0.3:start_threshold=-35dB:stop_periods=-1:"
      "stop_duration=0.3:stop_threshold=-35dB";
  struct Case {
    const char* name;
    Operations operations;
    // The input's length, or nullopt when it is not known. It decides how a fade-out is written:
    // by its start time, or by reversing the sound.
    std::optional<double> seconds;
    std::string expected;
  };
  // A fade-out starts at the length left so far minus the fade: 10 s and a 2 s fade give st=8, a
  // trim to 5 s with a 1 s fade gives st=4, and speed 2 turns 10 s into 5 s and again st=4. A 5 s
  // fade on 3 s of audio is cut to d=3 from 0. When the length is unknown, the sound is reversed,
  // faded in and reversed back, which needs no end time.
  const Case cases[] = {
      {"trim text as typed, then volume", {trim(" 5 ", "10.0"), volume(50)}, std::nullopt,
       "atrim=start=5:duration=10.0,asetpts=N/SR/TB,volume=0.5"},
      {"numbers ffmpeg refuses are rewritten", {trim(".5", "2e1")}, std::nullopt,
       "atrim=start=0.5:duration=20,asetpts=N/SR/TB"},
      {"the cleanup template", {cleanup, op(Kind::normalize)}, std::nullopt,
       silence + ",loudnorm,aformat=sample_rates=48000"},
      {"volume texts", {volume(125), op(Kind::merge), volume(33.3)}, std::nullopt,
       "volume=1.25,volume=0.33299999999999996"},
      {"only a merge", {op(Kind::merge)}, std::nullopt, ""},
      {"fade-out reversed without a length", {fade(0, 2)}, std::nullopt,
       "areverse,afade=t=in:st=0:d=2,areverse"},
      {"both fades without a length", {fade(1.5, 2)}, std::nullopt,
       "afade=t=in:st=0:d=1.5,areverse,afade=t=in:st=0:d=2,areverse"},
      {"fade-out from the end with a length", {fade(1.5, 2)}, 10.0,
       "afade=t=in:st=0:d=1.5,afade=t=out:st=8:d=2"},
      {"a fade longer than the audio is cut to it", {fade(0, 5)}, 3.0,
       "afade=t=out:st=0:d=3"},
      {"trim shortens the length", {trim("2", "5"), fade(0, 1)}, 10.0,
       "atrim=start=2:duration=5,asetpts=N/SR/TB,afade=t=out:st=4:d=1"},
      {"trim past the end leaves nothing to place by", {trim("20", "5"), fade(0, 1)}, 10.0,
       "atrim=start=20:duration=5,asetpts=N/SR/TB,areverse,afade=t=in:st=0:d=1,areverse"},
      {"speed divides the length", {speed(2), fade(0, 1)}, 10.0,
       "atempo=2,afade=t=out:st=4:d=1"},
      {"silence removal makes it unknown", {cleanup, fade(0, 1)}, 10.0,
       silence + ",areverse,afade=t=in:st=0:d=1,areverse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // asetpts follows each trim because atrim keeps the old timestamps, and a later fade counts
    // its start from the new beginning. A merge adds no filter, since the joining is a separate
    // ffmpeg call. Without a rate given, the normalisation goes back to 48000 Hz.
    EXPECT_EQ(build_audio_filter_chain(c.operations, c.seconds), c.expected);
  }
  // Loudness normalisation goes back to the input's rate.
  EXPECT_EQ(build_audio_filter_chain({op(Kind::normalize), volume(80)}, std::nullopt, 22050),
            "loudnorm,aformat=sample_rates=22050,volume=0.8");
}

// Container and codec follow from the output's name alone. The input plays no part in this choice.
TEST(AudioEditEncoders, ByOutputExtension) {
  struct Case {
    const char* output;
    const char* extension;
    const char* codec;
    // Empty for the lossless codecs, which have no bitrate to set; the argument list then leaves
    // "-b:a" out.
    const char* bitrate;
    // True for a bare .aac file alone. The same codec inside .m4a needs no forced format.
    bool is_adts;
  };
  // Case does not matter: "a.MP3" and "a.mp3" agree. A name with no extension, one that is not
  // supported as an output, or one that is not valid UTF-8 falls back to 16-bit WAV. AIFF takes
  // the big-endian PCM codec where WAV takes the little-endian one.
  const Case cases[] = {
      {"a.flac", "flac", "flac", "", false},      {"a.opus", "opus", "libopus", "128k", false},
      {"a.wav", "wav", "pcm_s16le", "", false},   {"a.MP3", "mp3", "libmp3lame", "192k", false},
      {"a.mp3", "mp3", "libmp3lame", "192k", false}, {"a.ogg", "ogg", "libvorbis", "192k", false},
      {"a.wma", "wma", "wmav2", "192k", false},   {"a.aac", "aac", "aac", "192k", true},
      {"a.m4a", "m4a", "aac", "192k", false},     {"a.aif", "aif", "pcm_s16be", "", false},
      {"a.AIFF", "aiff", "pcm_s16be", "", false}, {"a", "wav", "pcm_s16le", "", false},
      {"a.webm", "wav", "pcm_s16le", "", false},  {"a.\xff", "wav", "pcm_s16le", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(audio_output_extension(c.output), c.extension);
    const AudioEncoder encoder = audio_encoder_for(c.output);
    // Compared as text: EXPECT_EQ on two char pointers would compare their addresses.
    EXPECT_STREQ(encoder.codec, c.codec);
    EXPECT_STREQ(encoder.bitrate, c.bitrate);
    EXPECT_EQ(encoder.is_adts, c.is_adts);
  }
}

// Whole lists are compared in order, because ffmpeg applies options to the file that follows them:
// what stands before "-i" belongs to the input, the rest to the output.
TEST(AudioEditArgs, EditAndJoinListsAreLiteral) {
  using Args = std::vector<std::string>;
  // With no operations there is no "-af" at all, since ffmpeg refuses an empty filter text. "-vn"
  // leaves out a cover picture, which ffmpeg would otherwise treat as a video stream.
  EXPECT_EQ(build_audio_edit_args("/m/in.flac", "/m/out.mp3", {}, std::nullopt),
            (Args{"-y", "-i", "/m/in.flac", "-vn", "-c:a", "libmp3lame", "-b:a", "192k",
                  "/m/out.mp3"}));
  // "-f adts" comes last before the output and names the format outright.
  EXPECT_EQ(build_audio_edit_args("/m/in.wav", "/m/out.aac", {volume(50)}, std::nullopt),
            (Args{"-y", "-i", "/m/in.wav", "-vn", "-af", "volume=0.5", "-c:a", "aac", "-b:a",
                  "192k", "-f", "adts", "/m/out.aac"}));
  // The known length of 3 s changes nothing for a normalisation. No input format is given, so its
  // rate falls back to 48000, and the PCM codec takes no bitrate.
  EXPECT_EQ(build_audio_edit_args("/m/in.wav", "/m/out.aif", {op(Kind::normalize)}, 3.0),
            (Args{"-y", "-i", "/m/in.wav", "-vn", "-af", "loudnorm,aformat=sample_rates=48000",
                  "-c:a", "pcm_s16be", "/m/out.aif"}));
  // Two rates in one call: the filter returns to the input's 32000 Hz, and "-ar" then raises the
  // output to 44100 because 32000 is below what the Vorbis encoder takes at 192k.
  EXPECT_EQ(build_audio_edit_args("/m/in.wav", "/m/out.ogg", {op(Kind::normalize)}, 3.0,
                                  {.sample_rate = 32000, .channels = 1}),
            (Args{"-y", "-i", "/m/in.wav", "-vn", "-af", "loudnorm,aformat=sample_rates=32000",
                  "-c:a", "libvorbis", "-b:a", "192k", "-ar", "44100", "/m/out.ogg"}));
  // concat needs all its inputs in one sample format, rate and channel layout, so each goes
  // through this same conversion before the join.
  const std::string to48 = "aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo";
  // Input n is read as [n:a], converted and labelled [jn]. The labels are then listed in input
  // order in front of concat, whose n must equal their number, here 3. "-map [aout]" selects the
  // joined sound as the output's stream.
  EXPECT_EQ(build_audio_join_args({"/w/a.wav", "/w/b.wav", "/w/c.wav"}, "/w/merged-input.wav",
                                  {.sample_rate = 48000, .channels = 2}),
            (Args{"-y", "-i", "/w/a.wav", "-i", "/w/b.wav", "-i", "/w/c.wav", "-filter_complex",
                  "[0:a]" + to48 + "[j0];[1:a]" + to48 + "[j1];[2:a]" + to48 +
                      "[j2];[j0][j1][j2]concat=n=3:v=0:a=1[aout]",
                  "-map", "[aout]", "-vn", "-c:a", "pcm_s16le", "/w/merged-input.wav"}));
}

// libvorbis reaches 192k only from 44100 to 48000 Hz, and aac refuses channels without a
// layout: only such inputs get "-ar" or "-ac"; every other keeps its list.
TEST(AudioEditArgs, RateAndChannelsOnlyWhereTheEncoderNeedsThem) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* output;
    // What is known about the input's sound. A rate or channel count of 0 stands for not known and
    // must lead to no argument.
    AudioFormat input;
    // The arguments that should appear between the encoder's own and the output path; empty means
    // the list stays as it was.
    Args added;
  };
  // Low rate, one channel and no known layout at once, so the same input shows which of these each
  // encoder cares about.
  const AudioFormat speex{.sample_rate = 16000, .channels = 1, .is_layout_unknown = true};
  // For .ogg the rate is brought to the nearest end of 44100 to 48000: 8000 goes to 44100 and
  // 96000 to 48000. For .wma 96000 also comes down to 48000, and .wav, .flac and .aif stop at
  // 192000. The .m4a and .mp3 rows get no "-ar" even at 705600, as ffmpeg picks a rate those
  // encoders support. "-ac" repeats the input's own channel count, so it is left out when that
  // count is 0.
  const Case cases[] = {
      {"out.ogg", speex, {"-ar", "44100"}},
      {"out.ogg", {.sample_rate = 8000, .channels = 2}, {"-ar", "44100"}},
      {"out.ogg", {.sample_rate = 44100, .channels = 1}, {}},
      {"out.ogg", {.sample_rate = 48000, .channels = 2}, {}},
      {"out.ogg", {.sample_rate = 96000, .channels = 2}, {"-ar", "48000"}},
      {"out.ogg", {}, {}},
      {"out.mp3", speex, {}},
      {"out.opus", speex, {}},
      {"out.wav", speex, {}},
      {"out.m4a", speex, {"-ac", "1"}},
      {"out.m4a", {.sample_rate = 16000, .channels = 1}, {}},
      {"out.m4a", {.sample_rate = 0, .channels = 0, .is_layout_unknown = true}, {}},
      // A DSD recording decodes at 705600 Hz; no output takes more than 192 kHz.
      {"out.wav", {.sample_rate = 705600, .channels = 2}, {"-ar", "192000"}},
      {"out.flac", {.sample_rate = 705600, .channels = 2}, {"-ar", "192000"}},
      {"out.aif", {.sample_rate = 352800, .channels = 2}, {"-ar", "192000"}},
      {"out.wav", {.sample_rate = 192000, .channels = 2}, {}},
      {"out.ogg", {.sample_rate = 705600, .channels = 2}, {"-ar", "48000"}},
      {"out.wma", {.sample_rate = 96000, .channels = 2}, {"-ar", "48000"}},
      {"out.wma", {.sample_rate = 44100, .channels = 2}, {}},
      {"out.m4a", {.sample_rate = 705600, .channels = 2}, {}},
      {"out.mp3", {.sample_rate = 705600, .channels = 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " at " + std::to_string(c.input.sample_rate));
    const fs::path output = fs::path("/m") / c.output;
    const AudioEncoder encoder = audio_encoder_for(output);
    // The expected list is built up in the order the real one must have: input, codec, bitrate,
    // rate or channels, output.
    Args expected = {"-y", "-i", "/m/in.spx", "-vn", "-c:a", encoder.codec};
    // The codec text is never empty here, but the bitrate is for the lossless formats, and an
    // empty "-b:a" value would be an error for ffmpeg.
    if (*encoder.bitrate != '\0') {
      expected.insert(expected.end(), {"-b:a", encoder.bitrate});
    }
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    expected.push_back(output.string());
    EXPECT_EQ(build_audio_edit_args("/m/in.spx", output, {}, std::nullopt, c.input), expected);
  }
  // The channel count stands before the forced format. The 16000 Hz rate is left alone, as AAC has
  // no lower limit of 44100 in this tool.
  EXPECT_EQ(build_audio_edit_args("/m/in.ogg", "/m/out.aac", {}, std::nullopt,
                                  {.sample_rate = 16000, .channels = 2, .is_layout_unknown = true}),
            (Args{"-y", "-i", "/m/in.ogg", "-vn", "-c:a", "aac", "-b:a", "192k", "-ac", "2", "-f",
                  "adts", "/m/out.aac"}));
  // The normalisation goes back to the rate the output gets.
  const Operations normalize = {op(Kind::normalize)};
  // The cap shows up twice: in the filter, which would otherwise go back to 705600, and in "-ar"
  // for the output.
  EXPECT_EQ(build_audio_edit_args("/m/in.wav", "/m/out.wav", normalize, 3.0,
                                  {.sample_rate = 705600, .channels = 2}),
            (Args{"-y", "-i", "/m/in.wav", "-vn", "-af", "loudnorm,aformat=sample_rates=192000",
                  "-c:a", "pcm_s16le", "-ar", "192000", "/m/out.wav"}));
  // For AAC the filter is capped the same way, but no "-ar" follows, just as in the table above.
  EXPECT_EQ(build_audio_edit_args("/m/in.wav", "/m/out.m4a", normalize, 3.0,
                                  {.sample_rate = 705600, .channels = 2}),
            (Args{"-y", "-i", "/m/in.wav", "-vn", "-af", "loudnorm,aformat=sample_rates=192000",
                  "-c:a", "aac", "-b:a", "192k", "/m/out.m4a"}));
}

// These requests are refused while the options are read, before anything looks at the disk:
// "a.wav" does not have to exist.
TEST(AudioEditOptions, ReaderTexts) {
  // The request also lacks operations, so the text shows that the tool id is checked before them.
  jobs::JobRequest other = edit_request({"a.wav"}, {});
  other.tool_id = "audio_convert";
  EXPECT_EQ(read_audio_edit_options(other).error(), "Unsupported audio tool 'audio_convert'.");
  // Both the inputs and the operations are missing, and the inputs are named first.
  EXPECT_EQ(read_audio_edit_options(edit_request({}, {})).error(),
            "Add an audio file or folder to get started.");
  EXPECT_EQ(read_audio_edit_options(edit_request({"a.wav"}, {})).error(),
            "Add at least one edit operation.");
}

// Covers the names and the summary that planning gives. No edit runs, so placeholder files are
// enough and their extensions alone make them count as audio.
TEST(AudioEditPlan, OutputsAndSummaries) {
  TempDir dir;
  touch(dir / "song.mp3");
  touch(dir / "song.WAV");
  touch(dir / "voice.ogg");
  touch(dir / "pick/sub/a.mp3");
  touch(dir / "pair/b.mp3");
  touch(dir / "pair/a.flac");
  const std::string normalize = R"([{"kind":"normalize"}])";
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> options;
    std::optional<std::string> preset;
    // Relative to the test folder, so the expected names do not depend on where that folder lies.
    std::vector<std::string> expected_outputs;
    const char* expected_summary;
  };
  // "song.WAV" and "song.mp3" share a stem but get different extensions, so neither output has to
  // give way. In the folder rows the output keeps its place below the picked folder:
  // "pick/sub/a.mp3" lands in "Out/sub". The merge row picks b.mp3 first and still gets .flac,
  // because the files are put in order of path and a.flac leads. The merge itself counts as one of
  // the 2 edits.
  const Case cases[] = {
      {.name = "default suffix, each keeps its extension lower-cased",
       .inputs = {dir / "song.WAV", dir / "song.mp3"},
       .options = {{"operations", normalize}},
       .expected_outputs = {"song-edited.wav", "song-edited.mp3"},
       .expected_summary = "Apply 1 edit(s) to 2 audio file(s)."},
      {.name = "an empty suffix is the default one",
       .inputs = {dir / "song.mp3"},
       .options = {{"operations", normalize}, {"destination_suffix", ""}},
       .expected_outputs = {"song-edited.mp3"},
       .expected_summary = "Apply 1 edit(s) to 1 audio file(s)."},
      {.name = "a suffix of its own",
       .inputs = {dir / "voice.ogg"},
       .options = {{"operations", normalize}, {"destination_suffix", "-clean"}},
       .expected_outputs = {"voice-clean.ogg"},
       .expected_summary = "Apply 1 edit(s) to 1 audio file(s)."},
      {.name = "in place beside a file in a picked folder",
       .inputs = {dir / "pick"},
       .preset = "builtin-louder",
       .expected_outputs = {"pick/sub/a-edited.mp3"},
       .expected_summary = "Apply 2 edit(s) to 1 audio file(s)."},
      {.name = "output folder mirrors the subfolders",
       .inputs = {dir / "pick"},
       .options = {{"operations", normalize}, {"destination_mode", "output_directory"}},
       .expected_outputs = {"Out/sub/a-edited.mp3"},
       .expected_summary = "Apply 1 edit(s) to 1 audio file(s)."},
      {.name = "a merge takes the first file's extension",
       .inputs = {dir / "pair/b.mp3", dir / "pair/a.flac"},
       .options = {{"destination_mode", "output_directory"}},
       .preset = "builtin-combine",
       .expected_outputs = {"Out/merged_audio.flac"},
       .expected_summary = "Apply 2 edit(s) and combine 2 audio file(s) into one output."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = edit_request(c.inputs, c.options, c.preset);
    // Set for all rows, also those that write in place: a folder in the request has no effect
    // until the destination mode asks for it.
    request.output_dir = dir / "Out";
    auto options = read_audio_edit_options(request);
    ASSERT_TRUE(options.ok()) << options.error();
    auto plan = plan_audio_edit(*options);
    ASSERT_TRUE(plan.ok()) << plan.error();
    std::vector<std::string> outputs;
    for (const fs::path& output : plan->outputs) {
      outputs.push_back(output.lexically_relative(dir.path()).string());
    }
    EXPECT_EQ(outputs, c.expected_outputs);
    EXPECT_EQ(plan->summary, c.expected_summary);
  }
}

// Several rows carry more than one fault, and the expected text tells which check has to come
// first.
TEST(AudioEditPlan, RefusalsInOrder) {
  TempDir dir;
  touch(dir / "a.mp3");
  touch(dir / "b.mp3");
  touch(dir / "notes.txt");
  // This name is what a merge into the test folder would produce, which the last row relies on.
  touch(dir / "merged_audio.wav");
  touch(dir / "z.wav");
  // Single operations without the list brackets, so the rows can combine them into one list.
  const std::string merge = R"({"kind":"merge"})";
  const std::string bad_volume = R"({"kind":"volume","volume_percent":0})";
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> options;
    std::string expected;
    std::optional<fs::path> output_dir = {};  // else the test folder, unless "no_dir" is sent
  };
  // Two merges are refused before any operation's own values are checked, although the volume
  // between them is wrong too. A merge in place is refused before the missing input folder is
  // noticed, and an empty search result before the unsupported "new_folder" mode. In the last row
  // merged_audio.wav sorts ahead of z.wav, so the result would be a .wav of that very name. The
  // modes "directory" and "output_directory" both mean a save folder.
  const Case cases[] = {
      {"two merges before a bad operation", {dir / "a.mp3"},
       {{"operations", "[" + merge + "," + bad_volume + "," + merge + "]"}},
       "You can only add merge once."},
      {"a bad operation", {dir / "a.mp3"}, {{"operations", "[" + bad_volume + "]"}},
       "Volume must be greater than 0 percent."},
      {"a merge in place, before any walk", {dir / "missing-folder"},
       {{"operations", "[" + merge + "]"}}, "Choose an output folder when using merge."},
      {"output folder mode without a folder", {dir / "a.mp3"},
       {{"operations", "[" + merge + "]"}, {"destination_mode", "directory"}, {"no_dir", ""}},
       "Choose the folder where the edited audio files should be saved."},
      // Not the working folder of the process, where nobody chose to write.
      {"an output folder of empty text", {dir / "a.mp3"},
       {{"operations", R"([{"kind":"normalize"}])"}, {"destination_mode", "directory"}},
       "Choose the folder where the edited audio files should be saved.", fs::path()},
      {"only a text file", {dir / "notes.txt"}, {{"operations", R"([{"kind":"normalize"}])"}},
       "No supported audio files were found in the selected items."},
      {"no files wins over new folder mode", {dir / "notes.txt"},
       {{"operations", R"([{"kind":"normalize"}])"}, {"destination_mode", "new_folder"}},
       "No supported audio files were found in the selected items."},
      {"new folder mode", {dir / "a.mp3"},
       {{"operations", R"([{"kind":"normalize"}])"}, {"destination_mode", "new_folder"}},
       "Choose in-place suffix or a save folder for edited audio."},
      {"a merge of one file", {dir / "a.mp3"},
       {{"operations", "[" + merge + "]"}, {"destination_mode", "directory"}},
       "Choose at least two audio files if you want to merge them together."},
      {"overwrite mode: the merged output is an input", {dir / "z.wav", dir / "merged_audio.wav"},
       {{"operations", "[" + merge + "]"}, {"destination_mode", "directory"},
        {"conflict_mode", "overwrite"}},
       "Output path '" + (dir / "merged_audio.wav").string() +
           "' would overwrite the input file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = edit_request(c.inputs, c.options);
    // "no_dir" is a marker for this loop, not an option of the tool: it leaves the request without
    // any output folder.
    if (!c.options.contains("no_dir")) {
      // An empty path is still a value, so that row sends an empty folder here instead of getting
      // the test folder.
      request.output_dir = c.output_dir.value_or(dir.path());
    }
    auto options = read_audio_edit_options(request);
    // Reading must succeed in every row; the refusals belong to the planning step.
    ASSERT_TRUE(options.ok()) << options.error();
    auto plan = plan_audio_edit(*options);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), c.expected);
  }
}

// Two inputs that would both be written to "a-edited.mp3" must not end up in one file.
TEST(AudioEditPlan, TheSameFilePickedTwice) {
  TempDir dir;
  touch(dir / "a.mp3");
  // Overwriting allows replacing a file that was there before, not an output of the same job, so
  // both modes expect the same two names.
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "unique names");
    std::map<std::string, std::string> options = {{"operations", R"([{"kind":"normalize"}])"}};
    if (overwrite) {
      options["conflict_mode"] = "overwrite";
    }
    auto read = read_audio_edit_options(edit_request({dir / "a.mp3", dir / "a.mp3"}, options));
    ASSERT_TRUE(read.ok());
    auto plan = plan_audio_edit(*read);
    ASSERT_TRUE(plan.ok()) << plan.error();
    ASSERT_EQ(plan->outputs.size(), 2U);
    // The first input keeps the plain name and the second is the one to give way.
    EXPECT_EQ(plan->outputs[0], dir / "a-edited.mp3");
    // Only the fixed part of the name is compared; what follows it is left open.
    EXPECT_TRUE(text::starts_with(plan->outputs[1].filename().string(), "a-edited-cvnl-"));
  }
}

// Runs with the real ffmpeg and ffprobe.
class AudioEditRun : public ::testing::Test {
 protected:
  // Given no value for as long as the fixture lives, so a tools folder set in the surrounding
  // environment does not decide which helpers these runs use.
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  TempDir dir_;

  // Takes the same path as a real job: build the request, read the options, run. Without a
  // "destination_mode" the result is written beside the input, although an "Out" folder is always
  // sent along.
  jobs::RunResult edit(std::vector<fs::path> inputs, const std::string& operations,
                       std::map<std::string, std::string> options = {}) {
    // Written last, so the operations argument wins over an entry of the same name in the options.
    options["operations"] = operations;
    jobs::JobRequest request = edit_request(std::move(inputs), options);
    request.output_dir = dir_.path() / "Out";
    auto read = read_audio_edit_options(request);
    // EXPECT and not ASSERT: a fatal check returns without a value, which a function with a result
    // cannot do. The next line gives an empty result instead of running with options that were not
    // read.
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? run_audio_edit(*read, jobs::JobContext{}) : jobs::RunResult{};
  }
};

// One operation on a one-second input: the input's kind, the operations, and the length, codec
// and loudness of the first 0.1 s (below the plain tone's) it must give. Each operation is its
// own test, so the real runs spread over the test processes.
enum class EditInput { tone, aif, gap };

struct OperationCase {
  const char* name;
  EditInput input;
  const char* operations;
  // Checked within 10 percent, so 0.5 s allows 0.45 to 0.55 s.
  double expected_seconds;
  // How many dB the start must lie below the plain tone; nullopt where loudness proves nothing
  // about the operation.
  std::optional<double> expected_db_below_tone;
  const char* expected_codec;
};

// The case's name in the test listing and in failures.
void PrintTo(const OperationCase& c, std::ostream* out) { *out << c.name; }

// Half the volume is 20*log10(0.5), about 6.02 dB down. In the first 0.1 s of a 0.5 s fade-in the
// gain climbs from 0 to 0.2, which averages nearly 19 dB down, so 12 is a loose bound. The gap
// input lasts 1.5 s, of which 0.5 s is silence, leaving 1.0 s.
const OperationCase kOperationCases[] = {
    {"trim", EditInput::tone, R"([{"kind":"trim","trim_start":"0.2","trim_duration":"0.5"}])",
     0.5, std::nullopt, "pcm_s16le"},
    {"speed", EditInput::tone, R"([{"kind":"speed","speed_multiplier":2}])", 0.5, std::nullopt,
     "pcm_s16le"},
    {"volume", EditInput::tone, R"([{"kind":"volume","volume_percent":50}])", 1.0, 6.02,
     "pcm_s16le"},
    {"fade_in", EditInput::tone, R"([{"kind":"fade","fade_in_seconds":0.5,"fade_out_seconds":0}])",
     1.0, 12.0, "pcm_s16le"},
    {"normalize_into_aif", EditInput::aif, R"([{"kind":"normalize"}])", 1.0, std::nullopt,
     "pcm_s16be"},
    {"remove_silence", EditInput::gap, R"([{"kind":"remove_silence"}])", 1.0, std::nullopt,
     "pcm_s16le"},
};

// Joins the fixture's temporary folder and edit() with a value from the table, giving one test for
// each row.
class AudioEditRunOperation : public AudioEditRun,
                              public ::testing::WithParamInterface<OperationCase> {};

TEST_P(AudioEditRunOperation, DoesWhatItSays) {
  const OperationCase& c = GetParam();
  // The untouched reference for the loudness comparison. It lies outside "in", where the edited
  // copy of it goes.
  const fs::path tone = dir_.path() / "tone.wav";
  testing::make_tone(tone, 1.0);
  fs::path input = dir_.path() / "in" / "tone.wav";
  if (c.input == EditInput::tone) {
    fs::create_directories(input.parent_path());
    fs::copy_file(tone, input);
  } else if (c.input == EditInput::aif) {
    input = dir_.path() / "in" / "tone.aif";
    // The extension decides the format written, so this input is a real AIFF and the output must
    // stay one.
    testing::make_tone(input, 1.0);
  } else {
    // Half a second of silence between two tones, for the silence removal.
    input = dir_.path() / "in" / "gap.wav";
    fs::create_directories(input.parent_path());
    // All three sources are mono at 44100 Hz, the default of the sine source, so concat takes them
    // without conversion: 0.5 + 0.5 + 0.5 = 1.5 s.
    testing::run_ffmpeg("-f lavfi -i sine=d=0.5 -f lavfi -i anullsrc=r=44100:cl=mono:d=0.5 "
                        "-f lavfi -i sine=d=0.5 -filter_complex '[0:a][1:a][2:a]concat=n=3:v=0:a=1' " +
                        testing::shell_quoted(input));
  }
  const jobs::RunResult result = edit({input}, c.operations);
  ASSERT_TRUE(result.ok) << result.message;
  // No options were passed, so the edit was made in place and the reported name is relative to the
  // input's own folder.
  const fs::path output = input.parent_path() / result.file_names.at(0);
  const auto seconds = testing::decoded_seconds(output);
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(*seconds, c.expected_seconds, c.expected_seconds * 0.1);
  EXPECT_EQ(testing::probe_audio(output).codec, c.expected_codec);
  if (c.expected_db_below_tone) {
    // The reference is measured over the full second; a steady tone has the same mean level in any
    // part of it.
    const double tone_db = testing::mean_volume_db(tone, 0, 1).value_or(0);
    // If nothing can be measured the value is 0 dB, which is too loud for the comparison below and
    // makes the test fail.
    const double db = testing::mean_volume_db(output, 0, 0.1).value_or(0);
    // An upper bound with 0.5 dB of slack: at half volume the output must be at least about 5.5 dB
    // quieter than the tone.
    EXPECT_LT(db, tone_db - *c.expected_db_below_tone + 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, AudioEditRunOperation,
                         ::testing::ValuesIn(kOperationCases),
                         [](const ::testing::TestParamInfo<OperationCase>& info) {
                           // Names of parameterised tests may hold just letters, digits and
                           // underscores, so the names in the table keep to that.
                           return std::string(info.param.name);
                         });

// Loudness normalisation keeps the input's sample rate, so a Vorbis output can be written.
TEST_F(AudioEditRun, NormalizeKeepsTheSampleRate) {
  // Run with the default threshold and length, as neither is given.
  constexpr const char* kCleanup = R"([{"kind":"remove_silence"},{"kind":"normalize"}])";
  constexpr const char* kLouder = R"([{"kind":"volume","volume_percent":150},{"kind":"normalize"}])";
  struct Case {
    const char* name;
    const char* file;
    int sample_rate;
    const char* operations;
    const char* expected_codec;
  };
  // loudnorm puts out sound at 192000 Hz, and none of these rates is near that: a chain without
  // the return to the input's rate would show at once in the WAV and FLAC rows.
  const Case cases[] = {
      {"clean up a voice into ogg", "voice.ogg", 44100, kCleanup, "vorbis"},
      {"louder wav", "take.wav", 22050, kLouder, "pcm_s16le"},
      {"clean up flac", "take.flac", 32000, kCleanup, "flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each row keeps the outputs apart. The row names contain blanks, so the paths
    // given to ffmpeg do too.
    const fs::path input = dir_.path() / c.name / c.file;
    testing::make_tone(input, 1.0, c.sample_rate);
    const jobs::RunResult result = edit({input}, c.operations);
    ASSERT_TRUE(result.ok) << result.message;
    const testing::AudioFacts facts =
        testing::probe_audio(input.parent_path() / result.file_names.at(0));
    EXPECT_EQ(facts.codec, c.expected_codec);
    EXPECT_EQ(facts.sample_rate, c.sample_rate);
  }
}

// The whole merge: a folder as input, the join, then the volume applied to the joined sound, with
// the intermediate file removed at the end.
TEST_F(AudioEditRun, MergeOfDifferentFormatsInAWorkFolderOfItsOwn) {
  // This file and the next differ in both rate and channel count, which concat would not join
  // without the conversion.
  testing::make_tone(dir_.path() / "in/a.wav", 1.0, 44100, 1);
  testing::make_tone(dir_.path() / "in/b.wav", 1.0, 48000, 2);
  // A folder of the same name, older than the job, with a file of the user's in it.
  const fs::path older = dir_.path() / "Out" / kAudioEditWorkFolder;
  testing::write_file(older / "keep.txt", "mine");
  const jobs::RunResult result =
      edit({dir_.path() / "in"}, R"([{"kind":"merge"},{"kind":"volume","volume_percent":80}])",
           {{"destination_mode", "output_directory"}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Finished combining and editing the selected audio.");
  EXPECT_EQ(result.file_names, std::vector<std::string>{"merged_audio.wav"});
  // One size for each input, although there is a single output.
  EXPECT_EQ(result.file_bytes_before.size(), 2U);
  const auto seconds = testing::decoded_seconds(dir_.path() / "Out/merged_audio.wav");
  ASSERT_TRUE(seconds);
  // 1 s + 1 s, with little room, so a lost or doubled input would be noticed.
  EXPECT_NEAR(*seconds, 2.0, 0.05);
  EXPECT_EQ(testing::read_file(older / "keep.txt"), "mine");
  // Just the older folder and the result may remain. A work folder the job made for itself would
  // show up here if it were left behind.
  EXPECT_EQ(testing::file_names_in(dir_.path() / "Out"),
            (std::vector<std::string>{kAudioEditWorkFolder, "merged_audio.wav"}));
  // The job may not borrow the existing folder either, not even by adding a file to it.
  EXPECT_EQ(testing::file_names_in(older), std::vector<std::string>{"keep.txt"});
}

// A merged file over a name already taken replaces it only when asked to overwrite; else the
// file there stays and the merged one is named apart from it.
TEST_F(AudioEditRun, AMergeReplacesATakenNameOnlyWhenAskedTo) {
  testing::make_tone(dir_.path() / "in/a.wav", 0.5);
  testing::make_tone(dir_.path() / "in/b.wav", 0.5);
  for (const bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "unique names");
    // Starts each turn from the same state; otherwise the second would also find the merged file
    // of the first.
    fs::remove_all(dir_.path() / "Out");
    // Plain text and not audio, so it is easy to tell whether this file was kept or replaced.
    testing::write_file(dir_.path() / "Out/merged_audio.wav", "earlier");
    std::map<std::string, std::string> options = {{"destination_mode", "output_directory"}};
    if (overwrite) {
      options["conflict_mode"] = "overwrite";
    }
    const jobs::RunResult result = edit({dir_.path() / "in"}, R"([{"kind":"merge"}])", options);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.file_names.size(), 1U);
    const fs::path written = dir_.path() / "Out" / result.file_names.front();
    EXPECT_EQ(result.output_path, written.string());
    // Works both ways: the taken name must be used when overwriting and must not be used
    // otherwise.
    EXPECT_EQ(written.filename() == "merged_audio.wav", overwrite) << written;
    // 0.5 s + 0.5 s. In overwrite mode this also proves the replacement, since the earlier text
    // would not decode.
    EXPECT_NEAR(testing::decoded_seconds(written).value_or(0), 1.0, 0.05);
    if (!overwrite) {
      EXPECT_EQ(testing::read_file(dir_.path() / "Out/merged_audio.wav"), "earlier");
    }
  }
}

// The true length is 1 s + 5 s = 6 s, so a 2 s fade-out has to start near 4 s.
TEST_F(AudioEditRun, FadeOutOfAVbrMp3UsesItsMeasuredLength) {
  const fs::path mp3 = dir_.path() / "vbr.mp3";
  // Loud noise, then a tone: ffprobe's guess of the length falls short by more than 2 s.
  testing::run_ffmpeg("-f lavfi -i anoisesrc=d=1:r=44100:a=0.8 -f lavfi -i sine=f=440:r=44100:d=5 "
                      "-filter_complex '[0:a][1:a]concat=n=2:v=0:a=1' -ac 1 -c:a libmp3lame "
                      "-q:a 4 -write_xing 0 " + testing::shell_quoted(mp3));
  // A spy around the real ffmpeg records every argument list.
  testing::FakeHelpers fakes;
  // Kept in the folder of the fake helpers, apart from the audio files.
  const fs::path log = fakes.dir() / "calls.txt";
  // The script adds its arguments as one line and then becomes the real ffmpeg through exec, so
  // output and exit status are the genuine ones and the edit really happens.
  fakes.add_script("ffmpeg", "printf '%s\\n' \"$*\" >> " + testing::shell_quoted(log) +
                                 "\nexec ffmpeg \"$@\"\n");
  const jobs::RunResult result = edit({mp3}, R"([{"kind":"fade","fade_in_seconds":0,"fade_out_seconds":2}])",
                                      {{"destination_suffix", "-faded"}});
  ASSERT_TRUE(result.ok) << result.message;
  const std::string calls = testing::read_file(log);
  // Matches up to the first decimal, which allows for the few hundredths of a second that MP3
  // coding can add to the length.
  EXPECT_NE(calls.find("afade=t=out:st=4.0"), std::string::npos) << calls;
  // Reversing is the way out for an unknown length; its absence shows that the length was
  // measured.
  EXPECT_EQ(calls.find("areverse"), std::string::npos) << calls;
  const fs::path output = dir_.path() / "vbr-faded.mp3";
  // Sound up to 2 s before the end, then the fade.
  EXPECT_GT(testing::mean_volume_db(output, 3.6, 0.3).value_or(-200), -30);
  // Between 5.6 and 5.9 s the gain falls from about 0.2 to 0.05. A fade placed by the short guess
  // would already have silenced the part checked just before, from 3.6 s on. Failed measurements
  // count as -200 there and 0 here, so both fail.
  EXPECT_LT(testing::mean_volume_db(output, 5.6, 0.3).value_or(0), -30);
}

// A codec of long blocks in a container that gives its packets no length: the demux-only pass
// ends where the last block starts, 1 s before the end of the sound.
TEST_F(AudioEditRun, TrimAndFadeOfALongLastBlock) {
  // The name says WAV while the content is WavPack. The output takes its extension from the name,
  // so it is written as a real WAV.
  const fs::path input = dir_.path() / "in" / "take.wav";
  fs::create_directories(input.parent_path());
  // A block of 131072 samples at 44100 Hz lasts about 2.97 s, so 4 s of sound make two blocks and
  // the second starts at 2.97 s. "-f wv" is needed because the file name asks for another
  // container.
  testing::run_ffmpeg("-f lavfi -i sine=f=440:r=44100:d=4 -c:a wavpack -frame_size 131072 -f wv " +
                      testing::shell_quoted(input));
  // The trim asks for 30 s of a 4 s file: all of it is kept, and the length the fade is placed by
  // must stay 4 s, which gives a start at 3 s.
  const jobs::RunResult result = edit(
      {input}, R"([{"kind":"trim","trim_start":"0","trim_duration":"30"},)"
               R"({"kind":"fade","fade_in_seconds":0,"fade_out_seconds":1}])");
  ASSERT_TRUE(result.ok) << result.message << " "
                         << skipped_reasons_text(result.skipped_file_reasons);
  const fs::path output = input.parent_path() / "take-edited.wav";
  const auto seconds = testing::decoded_seconds(output);
  ASSERT_TRUE(seconds);
  // A length taken as 2.97 s would start the fade near 2 s, and the stretch from 2.6 s would be
  // nearly silent.
  EXPECT_NEAR(*seconds, 4.0, 0.05);
  // Sound up to 1 s before the end, then the fade to silence.
  EXPECT_GT(testing::mean_volume_db(output, 2.6, 0.3).value_or(-200), -30);
  // The last tenth of a second, where the gain drops from 0.1 to 0.
  EXPECT_LT(testing::mean_volume_db(output, 3.9, 0.1).value_or(0), -30);
}

// A DSD recording decodes at 705600 Hz: its edits are written at 192 kHz, in every format and
// through the join.
TEST_F(AudioEditRun, ADsdRecordingIsWrittenAt192kHz) {
  // As with the WavPack file, the names are ordinary ones: they decide the output formats,
  // whatever the content is.
  testing::make_dsd_media(dir_.path() / "in" / "take.wav");
  testing::make_dsd_media(dir_.path() / "in" / "take.flac");
  const jobs::RunResult edited =
      edit({dir_.path() / "in" / "take.wav", dir_.path() / "in" / "take.flac"},
           R"([{"kind":"volume","volume_percent":80},{"kind":"normalize"}])");
  ASSERT_TRUE(edited.ok) << edited.message << " "
                         << skipped_reasons_text(edited.skipped_file_reasons);
  // The names come back in path order, .flac before .wav, and not in the order they were picked.
  EXPECT_EQ(edited.file_names, (std::vector<std::string>{"take-edited.flac", "take-edited.wav"}));
  for (const std::string& name : edited.file_names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::probe_audio(dir_.path() / "in" / name).sample_rate, 192000);
  }
  // The second half of the join has a common rate, so the result shows that the join is not pulled
  // down to 44100 Hz.
  testing::make_tone(dir_.path() / "join" / "b.flac", 0.5, 44100, 2);
  fs::copy_file(dir_.path() / "in" / "take.flac", dir_.path() / "join" / "a.flac");
  const jobs::RunResult joined = edit({dir_.path() / "join"}, R"([{"kind":"merge"}])",
                                      {{"destination_mode", "output_directory"}});
  ASSERT_TRUE(joined.ok) << joined.message << " "
                         << skipped_reasons_text(joined.skipped_file_reasons);
  // The input decodes at 705600 Hz, so the cap has to hold in the intermediate file and in the
  // final one.
  EXPECT_EQ(testing::probe_audio(dir_.path() / "Out" / "merged_audio.flac").sample_rate, 192000);
}

// A file whose sound does not decode (a download cut after its index) adds nothing to a join:
// it is skipped with its reason, and a join of it with one other file fails.
TEST_F(AudioEditRun, AJoinSkipsASoundThatDoesNotDecode) {
  // "+faststart" moves the index in front of the sound data. The cut file then still states its
  // codec and length, and just decoding it shows that there is no sound.
  testing::run_ffmpeg("-f lavfi -i sine=d=3 -c:a aac -movflags +faststart " +
                      testing::shell_quoted(dir_.path() / "book.m4a"));
  const std::string bytes = testing::read_file(dir_.path() / "book.m4a");
  // Keeps 20 bytes from the start of "mdat": the 4 letters themselves and 16 bytes of data, far
  // too little for any sound.
  testing::write_file(dir_.path() / "in" / "a-part.m4a", bytes.substr(0, bytes.find("mdat") + 20));
  testing::make_tone(dir_.path() / "in" / "b.m4a", 3.0);
  // The broken file sorts first, so the skipping cannot depend on a good file having been read
  // before it.
  const jobs::RunResult two = edit({dir_.path() / "in"}, R"([{"kind":"merge"}])",
                                   {{"destination_mode", "output_directory"}});
  // One readable file is left, and a join needs two.
  EXPECT_FALSE(two.ok);
  EXPECT_EQ(two.message,
            "Not enough audio files could be combined. Check your files and try again.");
  EXPECT_EQ(two.skipped_file_names, std::vector<std::string>{"a-part.m4a"});
  EXPECT_EQ(two.skipped_file_reasons,
            std::vector<std::string>{"This file holds no sound that can be read."});
  // A failed join leaves no partial result in the output folder.
  EXPECT_FALSE(fs::exists(dir_.path() / "Out" / "merged_audio.m4a"));

  // With a second readable file the same request succeeds: the skipped one is reported but does
  // not fail the job.
  testing::make_tone(dir_.path() / "in" / "c.m4a", 1.0);
  const jobs::RunResult three = edit({dir_.path() / "in"}, R"([{"kind":"merge"}])",
                                     {{"destination_mode", "output_directory"}});
  ASSERT_TRUE(three.ok) << three.message;
  EXPECT_EQ(three.skipped_file_names, std::vector<std::string>{"a-part.m4a"});
  const auto seconds = testing::decoded_seconds(dir_.path() / "Out" / "merged_audio.m4a");
  ASSERT_TRUE(seconds);
  // 3 s + 1 s; the 3 s the broken file claims to have must not be counted.
  EXPECT_NEAR(*seconds, 4.0, 0.1);
}

// Edits that leave no sound say which of them did, also in the formats that cannot be read
// back empty.
TEST_F(AudioEditRun, WhatLeftNothing) {
  // Both inputs share one folder, which is why the listing at the end expects the two names in
  // every row.
  const fs::path silent = dir_.path() / "in" / "silent.mp3";
  fs::create_directories(silent.parent_path());
  testing::run_ffmpeg("-f lavfi -i anullsrc=r=44100:cl=mono:d=2 " + testing::shell_quoted(silent));
  const fs::path tone = dir_.path() / "in" / "tone.ogg";
  testing::make_tone(tone, 1.0);
  struct Case {
    const char* name;
    fs::path input;
    const char* operations;
    const char* reason;
  };
  // In the second row the trim to 1 s fits the 2 s of the file, so the blame falls on the silence
  // removal after it. In the third the tone survives the removal, and a start at 50 s lies past
  // whatever is left, so the trim is named.
  const Case cases[] = {
      {"all silence", silent, R"([{"kind":"remove_silence"}])",
       "Nothing is left once the silence is removed."},
      {"all silence, then a trim that fits what is known", silent,
       R"([{"kind":"trim","trim_start":"0","trim_duration":"1"},{"kind":"remove_silence"}])",
       "Nothing is left once the silence is removed."},
      {"a trim past the end the silence removal leaves", tone,
       R"([{"kind":"remove_silence"},{"kind":"trim","trim_start":"50","trim_duration":"1"}])",
       "The trim starts after the end of the audio."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const jobs::RunResult result = edit({c.input}, c.operations);
    EXPECT_FALSE(result.ok);
    // Exactly one reason, for the one input.
    EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{c.reason});
    // An edit that left nothing may not leave an empty output beside the input either.
    EXPECT_EQ(testing::file_names_in(c.input.parent_path()),
              (std::vector<std::string>{"silent.mp3", "tone.ogg"}));
  }
}

// The request goes in as JSON here, so this also covers the way from the host to the tool, with
// presets in place of written-out operations.
TEST_F(AudioEditRun, ThroughTheHeadlessHost) {
  testing::make_tone(dir_.path() / "a.wav", 0.5);
  testing::make_tone(dir_.path() / "b.wav", 0.5);
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merge" : "per file");
    Json request = {{"tool_id", "audio_edit"},
                    {"inputs", Json::array({(dir_.path() / "a.wav").string(),
                                            (dir_.path() / "b.wav").string()})},
                    {"urls", Json::array()},
                    {"dry_run", false},
                    {"preset", merge ? "builtin-combine" : "builtin-louder"}};
    // A merge is refused in place, so just this turn names a folder. The other writes beside its
    // inputs.
    if (merge) {
      request["output_dir"] = (dir_.path() / "joined").string();
      request["options"] = {{"destination_mode", "output_directory"}};
    }
    // Failure of a job is seen in its final state, and the whole snapshot is printed to explain
    // it.
    const Json snapshot = testing::start_job_and_wait(request);
    EXPECT_EQ(snapshot["state"], "finished") << snapshot.dump();
  }
  // Looks on the disk as well, since a finished state alone does not show where the results went.
  EXPECT_TRUE(fs::exists(dir_.path() / "a-edited.wav"));
  EXPECT_TRUE(fs::exists(dir_.path() / "joined/merged_audio.wav"));
}

// The loudness pass moves the bar between the file's reports as ffmpeg goes, by the header's
// length, never past the done report.
TEST_F(AudioEditRun, TheLoudnessPassIsFollowed) {
  // Long enough for ffmpeg to report at least once on its way, which the count of updates below
  // requires.
  const fs::path tone = dir_.path() / "tone.wav";
  testing::make_tone(tone, 2.0);
  jobs::JobRequest request = edit_request({tone}, {{"operations", R"([{"kind":"normalize"}])"}});
  auto options = read_audio_edit_options(request);
  ASSERT_TRUE(options.ok()) << options.error();
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;
  // edit() passes an empty context, so this test reads and runs on its own to be able to listen.
  context.progress = [&](const jobs::JobProgress& update) { updates.push_back(update); };
  const jobs::RunResult result = run_audio_edit(*options, context);
  ASSERT_TRUE(result.ok) << result.message;
  // Ready, the opening, what ffmpeg told, the done report.
  ASSERT_GE(updates.size(), 4U);
  EXPECT_FLOAT_EQ(updates[1].progress, 0.05F);
  EXPECT_FLOAT_EQ(updates.back().progress, 0.95F);
  // Leaves out the first two updates and the final one. With at least 4 in the list the body runs
  // at least once: for 4 updates it sees index 2.
  for (std::size_t i = 2; i + 1 < updates.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(updates[i].message, "Editing tone.wav");
    EXPECT_GT(updates[i].progress, 0.05F);
    // Equal is allowed: the last word from ffmpeg may already put the bar at 0.95, but not past
    // it.
    EXPECT_LE(updates[i].progress, 0.95F);
    // The reports in between have to carry a progress of the file, which may reach 1 but not go
    // over it even if the header's length is a little short.
    EXPECT_LE(*updates[i].current_file_progress, 1.0F);
  }
}

}  // namespace
}  // namespace corvanthel::tools
