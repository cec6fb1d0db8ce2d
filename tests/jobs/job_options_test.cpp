// The shared option reader: each kind as declared, defaults, other values, refusals, where a
// value is sent, the output folder's one road and the listing a dry run shows.
#include "core/jobs/job_options.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvanthel::jobs {
namespace {

namespace fs = std::filesystem;
using SentOptions = std::map<std::string, std::string>;

// code() answers with these numbers, and the listing goes back from number to text: "Extreme" sent
// for level takes the other code 2 and is listed as "medium". The tests below expect the numbers,
// so a renumbering must reach them too.
constexpr OptionChoice kLevels[] = {{"low", 1}, {"medium", 2}, {"high", 3}};
// No codes are needed, since a flag asks only whether the text is among these. The images option
// declares neither case folding nor lowering, so "TRUE" matches neither text and reads as false.
constexpr OptionChoice kTrueTexts[] = {{"1"}, {"true"}};

// One declaration of each kind and rule, as tools write them.
constexpr OptionDeclaration kDeclared[] = {
    {.key = "suffix", .default_text = "-made", .is_file_name_part = true},
    {.key = "marker", .is_trimmed = true},
    {.key = "level",
     .kind = OptionKind::choice,
     .is_case_insensitive = true,
     .choices = kLevels,
     .default_code = 1,
     .other_code = 2},
    {.key = "strict",
     .kind = OptionKind::choice,
     .is_trimmed = true,
     .is_lowered = true,
     .choices = kLevels,
     .default_code = 3,
     .refusal = "Unknown level '{}'."},
    {.key = "images", .kind = OptionKind::flag, .choices = kTrueTexts},
    {.key = "count",
     .kind = OptionKind::whole_number,
     .default_number = 2,
     .other_number = 7,
     .max_number = 4294967295,
     .too_large_refusal = "At most 4294967295."},
    {.key = "index", .kind = OptionKind::whole_number},
    {.key = "operations", .alias = "edit_operations"},
    {.key = "preset", .source = OptionSource::preset, .default_text = "standard"},
    {.key = "scan", .source = OptionSource::options_then_preset, .default_text = "normal"},
    kOutputFolderOption,
};

// Both arguments are taken by value and moved on, so a test can pass the fields of a const case
// and still use them afterwards. Without a second argument the request carries no preset. The
// output folder is not set here; a test that needs one assigns it to the returned request.
JobRequest options_request(SentOptions options, std::optional<std::string> preset = std::nullopt) {
  JobRequest request;
  request.options = std::move(options);
  request.preset = std::move(preset);
  return request;
}

// Each case sends a few options and then reads back every declared value except the output folder,
// so a text that spilled over into another key would show as well.
TEST(JobOptionsTest, EachKindReadsAsDeclared) {
  // The initial values repeat the defaults of kDeclared, with choices as codes: level 1 is "low",
  // strict 3 is "high". A case then names only what differs from them, so a changed default has to
  // be changed in both places.
  struct Expected {
    std::string suffix = "-made";
    std::string marker;
    int level = 1;
    int strict = 3;
    bool images = false;
    std::uint64_t count = 2;
    std::uint64_t index = 0;
    std::optional<std::string> operations;
    std::string preset = "standard";
    std::string scan = "normal";
  };
  struct Case {
    const char* name;
    SentOptions options;
    std::optional<std::string> preset;
    Expected expected;
  };
  // For the numbers, 18446744073709551615 is the largest 64-bit unsigned value and is taken, while
  // one more does not fit. The index option declares no refusal for that, so it falls back to 0.
  // The count option keeps its default 2 for an absent text and its other value 7 for an
  // unreadable one, which is how the cases tell the two apart.
  const Case cases[] = {
      {.name = "nothing sent: every default", .options = {}, .expected = {}},
      {.name = "texts as sent, an empty one stays empty, trimmed where declared",
       .options = {{"suffix", ""}, {"marker", "  tag "}},
       .expected = {.suffix = "", .marker = "tag"}},
      {.name = "a choice in any case; every other text its other value",
       .options = {{"level", "HIGH"}, {"strict", " Medium "}},
       .expected = {.level = 3, .strict = 2}},
      {.name = "an unknown choice text reads as the other value, not the default",
       .options = {{"level", "extreme"}},
       .expected = {.level = 2}},
      {.name = "a flag only for its own texts, exactly",
       .options = {{"images", "true"}},
       .expected = {.images = true}},
      {.name = "a flag text in capitals is not one of its texts",
       .options = {{"images", "TRUE"}},
       .expected = {.images = false}},
      {.name = "numbers: a plus sign, then digits",
       .options = {{"count", "+12"}, {"index", "18446744073709551615"}},
       .expected = {.count = 12, .index = 18446744073709551615ULL}},
      {.name = "numbers: anything but digits is the other value",
       .options = {{"count", "3 pages"}, {"index", "-1"}},
       .expected = {.count = 7, .index = 0}},
      {.name = "numbers: too large without a refusal is the other value",
       .options = {{"index", "18446744073709551616"}},
       .expected = {.index = 0}},
      {.name = "numbers: an empty text or a lone plus is the other value",
       .options = {{"count", ""}, {"index", "+"}},
       .expected = {.count = 7, .index = 0}},
      {.name = "the alias is read when the key is absent",
       .options = {{"edit_operations", "trim"}},
       .expected = {.operations = "trim"}},
      {.name = "the key wins over its alias",
       .options = {{"operations", "cut"}, {"edit_operations", "trim"}},
       .expected = {.operations = "cut"}},
      {.name = "the preset field; the option before the preset",
       .options = {{"preset", "ignored"}},
       .preset = "high",
       .expected = {.preset = "high", .scan = "high"}},
      {.name = "an option sent wins over the preset",
       .options = {{"scan", "deep"}},
       .preset = "fast",
       .expected = {.preset = "fast", .scan = "deep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobOptions read = read_job_options(options_request(c.options, c.preset), kDeclared);
    // The values are worth comparing only if nothing was refused, so a refusal ends the test here.
    // The refusal text is asked for only when the assertion fails, never on a good result.
    ASSERT_TRUE(read.check().ok()) << read.check().error();
    EXPECT_EQ(read.text("suffix"), c.expected.suffix);
    EXPECT_EQ(read.text("marker"), c.expected.marker);
    EXPECT_EQ(read.code("level"), c.expected.level);
    EXPECT_EQ(read.code("strict"), c.expected.strict);
    EXPECT_EQ(read.flag("images"), c.expected.images);
    EXPECT_EQ(read.number("count"), c.expected.count);
    EXPECT_EQ(read.number("index"), c.expected.index);
    // Asked for under the key even when the text came in under the alias. The answer is optional
    // because this option has no default: nothing sent is nullopt, not an empty text.
    EXPECT_EQ(read.sent_text("operations"), c.expected.operations);
    // The source is the preset field alone, so an option that happens to be called "preset"
    // changes nothing: {"preset", "ignored"} beside the preset "high" reads "high".
    EXPECT_EQ(read.text("preset"), c.expected.preset);
    // Three steps down: the option sent, then the preset, then the default "normal". With "deep"
    // sent and the preset "fast" it reads "deep".
    EXPECT_EQ(read.text("scan"), c.expected.scan);
  }
}

// Compares two questions on one reading: check() for the first refusal of the whole request, and
// check(key) for the refusal of one option, which is not hidden by an earlier one.
TEST(JobOptionsTest, RefusalsComeInDeclarationOrderWithTheTextAsRead) {
  struct Case {
    const char* name;
    SentOptions options;
    std::string expected_first;  // empty: nothing refused
    const char* key;
    std::string expected_of_key;
  };
  // In the last case the order matters: the map of sent options holds "count" before "suffix", but
  // kDeclared has suffix first, so the refused "/" is the answer. The pair 4294967295 and
  // 4294967296 pins the limit as inclusive.
  const Case cases[] = {
      {.name = "a name part that leaves its folder",
       .options = {{"suffix", "../x"}},
       .expected_first = "'../x' cannot be used in a file name.",
       .key = "suffix",
       .expected_of_key = "'../x' cannot be used in a file name."},
      {.name = "an unknown word, shown trimmed and lowered as it was read",
       .options = {{"strict", " EXTREME "}},
       .expected_first = "Unknown level 'extreme'.",
       .key = "strict",
       .expected_of_key = "Unknown level 'extreme'."},
      {.name = "a number too large",
       .options = {{"count", "4294967296"}},
       .expected_first = "At most 4294967295.",
       .key = "count",
       .expected_of_key = "At most 4294967295."},
      {.name = "the largest number is taken",
       .options = {{"count", "4294967295"}},
       .expected_first = "",
       .key = "count",
       .expected_of_key = ""},
      {.name = "two faults: the first declared is the answer, each key keeps its own",
       .options = {{"count", "99999999999"}, {"suffix", "/"}},
       .expected_first = "'/' cannot be used in a file name.",
       .key = "count",
       .expected_of_key = "At most 4294967295."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobOptions read = read_job_options(options_request(c.options), kDeclared);
    const Result<void> first = read.check();
    const Result<void> of_key = read.check(c.key);
    // An accepted result has no error to read, so it stands as an empty text, and one comparison
    // covers both outcomes.
    EXPECT_EQ(first.ok() ? "" : first.error(), c.expected_first);
    EXPECT_EQ(of_key.ok() ? "" : of_key.error(), c.expected_of_key);
  }
}

// The folder can be asked for without a reader, through request_output_folder, or through folder()
// on the options read. Both have to give the same path for every case.
TEST(JobOptionsTest, OutputFolderComesByOneRoad) {
  // The length is passed because a string built from the bare literal would end at the null byte
  // and be just "a", an ordinary folder name that would not be refused.
  const std::string cut_short("a\0b", 3);
  struct Case {
    const char* name;
    std::optional<fs::path> output_dir;
    SentOptions options;
    std::optional<fs::path> expected;
    bool is_refused = false;
  };
  const Case cases[] = {
      {.name = "neither sent", .output_dir = std::nullopt, .options = {}, .expected = std::nullopt},
      {.name = "output_dir as sent",
       .output_dir = fs::path("/out/"),
       .options = {},
       .expected = fs::path("/out/")},
      {.name = "output_dir wins over destination_folder",
       .output_dir = fs::path("/out"),
       .options = {{"destination_folder", "/other"}},
       .expected = fs::path("/out")},
      {.name = "destination_folder when output_dir is absent, unchanged",
       .output_dir = std::nullopt,
       .options = {{"destination_folder", " /typed "}},
       .expected = fs::path(" /typed ")},
      {.name = "an empty destination_folder is no folder",
       .output_dir = std::nullopt,
       .options = {{"destination_folder", ""}},
       .expected = std::nullopt},
      {.name = "a folder no file can have is refused by its own check",
       .output_dir = std::nullopt,
       .options = {{"destination_folder", cut_short}},
       .expected = fs::path(cut_short),
       .is_refused = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRequest request = options_request(c.options);
    request.output_dir = c.output_dir;
    // Paths are compared as they were sent: the closing slash of "/out/" and the blanks around "
    // /typed " must survive, since trimming could point to a different folder.
    EXPECT_EQ(request_output_folder(request), c.expected);
    const JobOptions read = read_job_options(request, kDeclared);
    EXPECT_EQ(read.folder("output_dir"), c.expected);
    // Asking by key brings up the refusal, while the path itself is still handed out by folder().
    // A tool that writes to the folder therefore has to make this check itself.
    EXPECT_EQ(read.check("output_dir").ok(), !c.is_refused);
    // Left to the tool that writes there: a tool writing in place never sees it refused.
    EXPECT_TRUE(read.check().ok());
  }
}

// Sends one undeclared option, "unknown", which must not appear in the listing. The single preset
// "fine" shows up twice, once for each option that reads the preset.
TEST(JobOptionsTest, ListingShowsWhatWasSentAndWhatWasTaken) {
  JobRequest request = options_request({{"level", "Extreme"}, {"images", "1"}, {"unknown", "x"}},
                                    "fine");
  request.output_dir = fs::path("/out");
  const std::vector<ReadOption> listed = read_job_options(request, kDeclared).listing();
  // Has to stop the test, because the loop below uses the listing's size to index the expected
  // rows. A new declaration in kDeclared needs its row at the same position.
  ASSERT_EQ(listed.size(), std::size(kDeclared));
  struct Expected {
    const char* key;
    std::optional<std::string> sent;
    std::string value;
  };
  // The middle column is the text exactly as sent, the last one what was made of it: "1" for
  // images becomes "true", and a default is listed with nothing sent.
  const Expected expected[] = {
      {"suffix", std::nullopt, "-made"},
      {"marker", std::nullopt, ""},
      {"level", "Extreme", "medium"},
      {"strict", std::nullopt, "high"},
      {"images", "1", "true"},
      {"count", std::nullopt, "2"},
      {"index", std::nullopt, "0"},
      {"operations", std::nullopt, ""},
      {"preset", "fine", "fine"},
      {"scan", "fine", "fine"},
      {"output_dir", "/out", "/out"},
  };
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(listed[i].key, expected[i].key);
    EXPECT_EQ(listed[i].sent, expected[i].sent);
    EXPECT_EQ(listed[i].value, expected[i].value);
  }
}

// Three ways to ask wrongly: a key that was sent but never declared, a choice asked for as text,
// and a number asked for as a flag. These are mistakes in the calling code, so they throw instead
// of coming back as a refusal for the user.
TEST(JobOptionsTest, AskingOutsideTheDeclarationIsTheCallersFault) {
  const JobOptions read = read_job_options(options_request({{"other", "x"}}), kDeclared);
  EXPECT_THROW((void)read.text("other"), std::logic_error);
  EXPECT_THROW((void)read.text("level"), std::logic_error);
  EXPECT_THROW((void)read.flag("count"), std::logic_error);
}

}  // namespace
}  // namespace corvanthel::jobs
