// A tool's destination: read from a request through its declaration, and where it puts an
// output in each mode.
#include "core/tools/common/destination_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using runtime::DestinationMode;
using SentOptions = std::map<std::string, std::string>;

// Sets all four values a request can override, so a test can tell a value that was sent from one
// filled in here. Its mode is output_directory, which differs from in_place_suffix, the mode an
// unknown word gives, so a missing mode and a bad one lead to different results.
constexpr DestinationDefaults kMadeTool{.mode = DestinationMode::output_directory,
                                        .suffix = "-made",
                                        .new_folder_name = "made",
                                        .unique_marker = "made"};
constexpr auto kMadeOptions = with_destination<kMadeTool>();

// Has neither a suffix nor a new folder name, so its declaration has no key for either. It also
// accepts the root as an output folder, which the knobs test compares with kNoRootTool.
constexpr DestinationDefaults kBareTool{};
constexpr auto kBareOptions = with_destination<kBareTool>();

// Takes the same two steps as a tool: the request is read through the declaration, then the
// destination is built from those options and the tool's defaults. The output folder is a field of
// the request, not one of the option strings, so it is a separate argument.
Destination read_made(const SentOptions& options, std::optional<fs::path> output_dir = {}) {
  jobs::JobRequest request;
  request.options = options;
  request.output_dir = std::move(output_dir);
  Result<Destination> read = read_destination(jobs::read_job_options(request, kMadeOptions),
                                              kMadeTool);
  // ASSERT_TRUE would not compile in a function that returns a value, so a refusal is recorded
  // here and an empty Destination is returned. One refused read can therefore show up as several
  // failures in the caller. The error is asked for only when there is one.
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return read.ok() ? read.value() : Destination{};
}

TEST(DestinationRead, ValuesAsSentElseTheToolsDefaults) {
  struct Case {
    const char* name;
    SentOptions options;
    DestinationMode mode;
    std::string suffix;
    std::string new_folder_name;
    std::string unique_marker;
    // Only the exact word "overwrite" turns this off. With nothing sent, or with "Overwrite",
    // outputs keep unique names.
    bool unique_names;
    // Tells a marker sent empty from one not sent: an empty unique_substring gives true and an
    // empty marker, while a missing key gives false and the tool's "made".
    bool is_marker_sent;
  };
  // A key that is present wins even when its value is empty; only a missing key falls back to the
  // defaults. Text is kept as it came: " -x " keeps its blanks here, since trimming is left to
  // name_suffix and the tool's suffix rule.
  const Case cases[] = {
      {"nothing sent: the tool's defaults", {}, DestinationMode::output_directory, "-made", "made",
       "made", true, false},
      {"empty values stay empty",
       {{"destination_suffix", ""}, {"new_folder_name", ""}, {"unique_substring", ""}},
       DestinationMode::output_directory, "", "", "", true, true},
      {"an unknown mode word means in place",
       {{"destination_mode", "in place"}},
       DestinationMode::in_place_suffix, "-made", "made", "made", true, false},
      {"every key sent",
       {{"destination_mode", "New_Folder"},
        {"destination_suffix", " -x "},
        {"new_folder_name", "out"},
        {"unique_substring", "tag"},
        {"conflict_mode", "overwrite"}},
       DestinationMode::new_folder, " -x ", "out", "tag", false, true},
      {"DIRECTORY in capitals is the output folder; Overwrite in capitals keeps unique names",
       {{"destination_mode", "DIRECTORY"}, {"conflict_mode", "Overwrite"}},
       DestinationMode::output_directory, "-made", "made", "made", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No folder is passed, though several cases end in output_directory mode. The read still
    // succeeds: a missing folder is refused only later, when the output folder or a path is asked
    // for.
    const Destination read = read_made(c.options);
    EXPECT_EQ(read.mode, c.mode);
    EXPECT_EQ(read.suffix, c.suffix);
    EXPECT_EQ(read.new_folder_name, c.new_folder_name);
    EXPECT_EQ(read.unique_marker, c.unique_marker);
    EXPECT_EQ(read.unique_names, c.unique_names);
    EXPECT_EQ(read.is_marker_sent, c.is_marker_sent);
  }
}

TEST(DestinationRead, ModeWordsAsciiCaseAsideUntrimmed) {
  struct Case {
    const char* sent;
    DestinationMode expected;
  };
  // Two words name the folder mode, and letter case does not matter, but blanks do: " new_folder"
  // matches nothing and falls to in place. An empty word does the same, although leaving the key
  // out would give this tool output_directory.
  const Case cases[] = {
      {"Output_Directory", DestinationMode::output_directory},
      {"DIRECTORY", DestinationMode::output_directory},
      {"NEW_FOLDER", DestinationMode::new_folder},
      {" new_folder", DestinationMode::in_place_suffix},
      {"", DestinationMode::in_place_suffix},
      {"in_place_suffix", DestinationMode::in_place_suffix},
      {"folder", DestinationMode::in_place_suffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(read_made({{"destination_mode", c.sent}}, fs::path("/out")).mode, c.expected);
  }
}

TEST(DestinationRead, TheFolderComesOnceUnderEitherKeyAndAnEmptyOneIsNone) {
  EXPECT_EQ(read_made({}, fs::path("/out")).folder, fs::path("/out"));
  // A folder stored under destination_folder is read even though the declared keys name only
  // output_dir. When both are present the request's own output_dir wins, so "/stored" with "/out"
  // gives "/out".
  EXPECT_EQ(read_made({{"destination_folder", "/stored"}}).folder, fs::path("/stored"));
  EXPECT_EQ(read_made({{"destination_folder", "/stored"}}, fs::path("/out")).folder,
            fs::path("/out"));
  // An empty path becomes no value at all, so later code has a single form of "no folder" to test
  // for.
  EXPECT_FALSE(read_made({}, fs::path("")).folder);
  EXPECT_FALSE(read_made({}).folder);
}

TEST(DestinationRead, AFolderNoFileCanHaveIsRefusedInFolderMode) {
  jobs::JobRequest request;
  // The length is given because the text holds a null character: 4 characters, the null, then 4
  // more make 9. Without it the string would end at "/out", a usable folder, and nothing would be
  // refused. No mode is sent, so the tool's default puts the read in folder mode.
  request.output_dir = fs::path(std::string("/out\0side", 9));
  Result<Destination> read =
      read_destination(jobs::read_job_options(request, kMadeOptions), kMadeTool);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find("cannot be used as a path"), std::string::npos) << read.error();
}

TEST(DestinationRead, AToolWithoutSuffixOrFolderNameDeclaresNeither) {
  // The four are the mode, the conflict mode, the unique marker and the output folder. A suffix
  // and a new folder name add one each, which makes the six of kMadeOptions, and both come first,
  // flagged as parts of a file name.
  ASSERT_EQ(kBareOptions.size(), 4U);
  EXPECT_EQ(kBareOptions[0].key, "destination_mode");
  EXPECT_EQ(kMadeOptions.size(), 6U);
  EXPECT_EQ(kMadeOptions[0].key, "destination_suffix");
  EXPECT_TRUE(kMadeOptions[0].is_file_name_part);
  EXPECT_TRUE(kMadeOptions[1].is_file_name_part);
}

// Sets a suffix but no new folder name, so besides conflict_mode the new_folder_name key is absent
// from its declaration too.
constexpr DestinationDefaults kNoConflictTool{.suffix = "-made", .has_conflict_mode = false};
// Without modes there is no choice of place, so output_dir goes along with destination_mode and
// only unique_substring is left.
constexpr DestinationDefaults kOneFileTool{.has_modes = false, .has_conflict_mode = false};

TEST(DestinationRead, EachToolDeclaresOnlyTheKeysItTakes) {
  // Generic because each declaration has its own size and so its own type. The keys come out in
  // declared order, and the comparisons below check that order as well as the names.
  const auto keys = [](const auto& declared) {
    std::vector<std::string> named;
    for (const jobs::OptionDeclaration& row : declared) {
      named.emplace_back(row.key);
    }
    return named;
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys(kMadeOptions),
            (Keys{"destination_suffix", "new_folder_name", "destination_mode", "conflict_mode",
                  "unique_substring", "output_dir"}));
  EXPECT_EQ(keys(kBareOptions),
            (Keys{"destination_mode", "conflict_mode", "unique_substring", "output_dir"}));
  EXPECT_EQ(keys(with_destination<kNoConflictTool>()),
            (Keys{"destination_suffix", "destination_mode", "unique_substring", "output_dir"}));
  EXPECT_EQ(keys(with_destination<kOneFileTool>()), (Keys{"unique_substring"}));
  constexpr jobs::OptionDeclaration kOwn[] = {{.key = "own"}};
  // A tool's own options follow the destination keys, so the positions of the destination keys do
  // not depend on what the tool adds.
  EXPECT_EQ(keys(with_destination<kOneFileTool>(kOwn)), (Keys{"unique_substring", "own"}));
}

// read_for binds its template argument to the tool object itself, which needs static storage;
// these therefore stand at namespace scope and are not built inside a test.
constexpr DestinationDefaults kInPlaceTool{.new_folder_use = NewFolderUse::as_in_place};
constexpr DestinationDefaults kNoRootTool{.no_folder_text = "Pick a folder.",
                                          .refuses_root_folder = true};

// The destination of a request read through the declaration of `Defaults`.
template <const DestinationDefaults& Defaults>
Result<Destination> read_for(const SentOptions& options, const fs::path& output_dir) {
  // Each tool gets its own instantiation and so its own declaration, built at compile time and
  // shared by all reads for that tool.
  static constexpr auto kDeclared = with_destination<Defaults>();
  jobs::JobRequest request;
  request.options = options;
  request.output_dir = output_dir;
  return read_destination(jobs::read_job_options(request, kDeclared), Defaults);
}

// What a tool's knobs make of a request that sends every destination key.
TEST(DestinationRead, TheKnobsOfATool) {
  using Reader = Result<Destination> (*)(const SentOptions&, const fs::path&);
  struct Case {
    const char* name;
    // The instantiations of read_for differ only in the tool, not in their signature, so a plain
    // function pointer lets one table hold them all.
    Reader read;
    std::string mode_sent;
    std::string folder_sent;
    DestinationMode mode;
    std::optional<fs::path> folder;
    // The request sends "overwrite" in all cases, so true here means the tool does not take
    // conflict_mode and the sent value had no effect.
    bool unique_names;
  };
  // The root is recognised by its form, so "//" and "/\" are refused like "/" would be. A folder
  // that is accepted keeps its spelling: "/out/" stays "/out/", which as a path is not equal to
  // "/out". A new folder read as in place changes the mode but still carries the folder that was
  // sent.
  const Case cases[] = {
      {"a new folder read as in place", read_for<kInPlaceTool>, "new_folder", "/out",
       DestinationMode::in_place_suffix, fs::path("/out"), false},
      {"the root is no folder where the tool refuses it", read_for<kNoRootTool>,
       "output_directory", "//", DestinationMode::output_directory, std::nullopt, false},
      {"nor the root with a backslash", read_for<kNoRootTool>, "output_directory", "/\\",
       DestinationMode::output_directory, std::nullopt, false},
      {"a folder below the root is one", read_for<kNoRootTool>, "output_directory", "/out/",
       DestinationMode::output_directory, fs::path("/out/"), false},
      {"the root is a folder elsewhere", read_for<kBareTool>, "output_directory", "/",
       DestinationMode::output_directory, fs::path("/"), false},
      {"no conflict mode: names always kept apart", read_for<kNoConflictTool>, "new_folder",
       "/out", DestinationMode::new_folder, fs::path("/out"), true},
      {"no modes: the default mode, no folder", read_for<kOneFileTool>, "output_directory",
       "/out", DestinationMode::in_place_suffix, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Destination> read =
        c.read({{"destination_mode", c.mode_sent}, {"conflict_mode", "overwrite"}},
               fs::path(c.folder_sent));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().mode, c.mode);
    EXPECT_EQ(read.value().folder, c.folder);
    EXPECT_EQ(read.value().unique_names, c.unique_names);
  }
}

TEST(DestinationRead, ARefusedRootIsRefusedInTheToolsWords) {
  Result<Destination> read = read_for<kNoRootTool>({{"destination_mode", "directory"}}, "/");
  // Refusing the root does not fail the read; it only leaves the folder empty. The tool's text
  // appears once output_folder is asked for.
  ASSERT_TRUE(read.ok()) << read.error();
  Result<fs::path> folder = read.value().output_folder();
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Pick a folder.");
}

TEST(DestinationSuffix, EachRuleAndUse) {
  struct Case {
    const char* name;
    SuffixRule rule;
    SuffixUse use;
    DestinationMode mode;
    std::string sent;
    std::string expected;
  };
  // The rules differ on blank text: three blanks stay under empty_is_default but give "-made"
  // under blank_is_default, which also trims " _small " to "_small". With in_place_only the sent
  // "-x" is dropped in new_folder mode, whatever the rule would have made of it.
  const Case cases[] = {
      {"as sent keeps an empty text", SuffixRule::as_sent, SuffixUse::every_mode,
       DestinationMode::in_place_suffix, "", ""},
      {"as sent keeps the blanks", SuffixRule::as_sent, SuffixUse::every_mode,
       DestinationMode::in_place_suffix, " -x ", " -x "},
      {"empty is the default", SuffixRule::empty_is_default, SuffixUse::every_mode,
       DestinationMode::in_place_suffix, "", "-made"},
      {"blanks are kept where only empty is the default", SuffixRule::empty_is_default,
       SuffixUse::every_mode, DestinationMode::in_place_suffix, "   ", "   "},
      {"blank is the default", SuffixRule::blank_is_default, SuffixUse::every_mode,
       DestinationMode::in_place_suffix, "   ", "-made"},
      {"trimmed", SuffixRule::blank_is_default, SuffixUse::every_mode,
       DestinationMode::output_directory, " _small ", "_small"},
      {"no suffix in a folder where the tool uses it in place only", SuffixRule::as_sent,
       SuffixUse::in_place_only, DestinationMode::new_folder, "-x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DestinationDefaults defaults{
        .suffix = "-made", .suffix_rule = c.rule, .suffix_use = c.use};
    // Holds a pointer to the defaults, not a copy, so they must outlive it; here both live for one
    // turn of the loop. Building it directly skips the read and tests the suffix alone.
    Destination destination{.mode = c.mode, .suffix = c.sent, .defaults = &defaults};
    EXPECT_EQ(destination.name_suffix(), c.expected);
  }
}

TEST(DestinationPlan, WhereAnOutputGoesInEachMode) {
  const fs::path picked = "/in";
  const fs::path walked = "/in/sub/a.pdf";
  const fs::path lone = "/in/b.pdf";
  struct Case {
    const char* name;
    DestinationMode mode;
    NewFolderUse use;
    bool keeps_tree;
    // Refers to walked or lone above, which therefore have to be declared before the table and
    // outlive it.
    const fs::path& file;
    bool from_folder;
    std::string expected;
  };
  // The kept tree is the file's folder relative to the picked one: "/in/sub/a.pdf" under "/in"
  // leaves "sub", so the output is "/out/sub/x.pdf", or "/in/made/sub/x.pdf" for a new folder. The
  // flat new folder drops "sub" even with keeps_tree set, because that knob does not govern it.
  const Case cases[] = {
      {"in place, beside the file", DestinationMode::in_place_suffix,
       NewFolderUse::in_picked_folder, true, walked, true, "/in/sub/x.pdf"},
      {"into the folder, the tree kept", DestinationMode::output_directory,
       NewFolderUse::in_picked_folder, true, walked, true, "/out/sub/x.pdf"},
      {"into the folder, flat", DestinationMode::output_directory,
       NewFolderUse::in_picked_folder, false, walked, true, "/out/x.pdf"},
      {"into the folder, a lone file", DestinationMode::output_directory,
       NewFolderUse::in_picked_folder, true, lone, false, "/out/x.pdf"},
      {"a new folder in the picked folder, the tree kept", DestinationMode::new_folder,
       NewFolderUse::in_picked_folder, true, walked, true, "/in/made/sub/x.pdf"},
      {"a new folder in the picked folder, flat", DestinationMode::new_folder,
       NewFolderUse::in_picked_folder_flat, true, walked, true, "/in/made/x.pdf"},
      {"a new folder beside each file", DestinationMode::new_folder,
       NewFolderUse::beside_each_file, true, walked, true, "/in/sub/made/x.pdf"},
      {"a new folder beside a lone file", DestinationMode::new_folder,
       NewFolderUse::in_picked_folder, true, lone, false, "/in/made/x.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DestinationDefaults defaults{.new_folder_use = c.use,
                                       .keeps_tree_in_folder = c.keeps_tree};
    // The folder is set in all cases, so the in-place and new-folder rows also show that those
    // modes ignore it.
    const Destination destination{.mode = c.mode,
                                  .new_folder_name = "made",
                                  .folder = fs::path("/out"),
                                  .defaults = &defaults};
    // A file picked by itself has its parent as its picked folder, "/in" for lone. The conditional
    // yields a temporary path, which the reference keeps alive to the end of the turn.
    const fs::path& picked_folder = c.from_folder ? picked : c.file.parent_path();
    Result<fs::path> wanted = destination.wanted_path(
        {.file = c.file, .picked_folder = picked_folder, .from_folder = c.from_folder}, "x.pdf");
    ASSERT_TRUE(wanted.ok()) << wanted.error();
    EXPECT_EQ(wanted.value(), fs::path(c.expected));
  }
}

TEST(DestinationPlan, RefusalsInTheToolsOwnWords) {
  static constexpr DestinationDefaults kStrict{
      .new_folder_use = NewFolderUse::refused,
      .new_folder_refusal = "No new folders here.",
      .no_folder_text = "Pick a folder for the copies."};
  const fs::path file = "/in/a.pdf";
  const Destination no_folder{.mode = DestinationMode::output_directory, .defaults = &kStrict};
  Result<fs::path> wanted = no_folder.wanted_path({.file = file, .picked_folder = "/in"}, "x");
  ASSERT_FALSE(wanted.ok());
  EXPECT_EQ(wanted.error(), "Pick a folder for the copies.");
  const Destination new_folder{.mode = DestinationMode::new_folder, .defaults = &kStrict};
  wanted = new_folder.wanted_path({.file = file, .picked_folder = "/in"}, "x");
  ASSERT_FALSE(wanted.ok());
  EXPECT_EQ(wanted.error(), "No new folders here.");

  // Up front, before any input is looked at: only the folder mode's own refusal.
  ASSERT_FALSE(no_folder.check_output_folder().ok());
  EXPECT_EQ(no_folder.check_output_folder().error(), "Pick a folder for the copies.");
  // Passing this check does not mean a path will be given: the same destination was refused by
  // wanted_path just above. A caller still has to handle a refusal for each file.
  EXPECT_TRUE(new_folder.check_output_folder().ok());
  const Destination with_folder{
      .mode = DestinationMode::output_directory, .folder = fs::path("/out"), .defaults = &kStrict};
  EXPECT_TRUE(with_folder.check_output_folder().ok());
}

TEST(DestinationPlan, NewFolderAsOutputFolderIsReadAsOne) {
  static constexpr DestinationDefaults kFolderTool{.new_folder_use = NewFolderUse::as_output_folder};
  static constexpr auto kFolderOptions = with_destination<kFolderTool>();
  jobs::JobRequest request;
  request.options = {{"destination_mode", "new_folder"}};
  request.output_dir = fs::path("/out");
  Result<Destination> read =
      read_destination(jobs::read_job_options(request, kFolderOptions), kFolderTool);
  ASSERT_TRUE(read.ok()) << read.error();
  // The mode word sent was new_folder, so code that picks the output folder must ask
  // is_output_folder and not compare the word.
  EXPECT_TRUE(read.value().is_output_folder());
}

TEST(DestinationPlan, TheOutputRootOfARun) {
  const DestinationDefaults defaults{.new_folder_name = "made"};
  const std::vector<fs::path> inputs = {"/in/a/x.pdf", "/in/b/y.pdf"};
  const std::vector<fs::path> outputs = {"/in/made/a/x.pdf", "/in/made/b/y.pdf"};
  // One entry per input, in the same order as inputs and outputs; the flags in walked follow the
  // same order.
  const std::vector<fs::path> picked = {"/in", "/in"};
  const std::vector<bool> walked = {true, true};
  Destination destination{.mode = DestinationMode::new_folder,
                          .new_folder_name = "made",
                          .folder = fs::path("/out/"),
                          .defaults = &defaults};
  // Both inputs came from "/in", so they share one new folder, "/in/made". With "/in" and "/other"
  // picked there would be two, and the root is then empty instead of naming just one of them.
  EXPECT_EQ(destination.output_root(inputs, outputs, picked, walked), "/in/made");
  EXPECT_EQ(destination.output_root(inputs, outputs, {"/in", "/other"}, walked), "");
  destination.mode = DestinationMode::output_directory;
  // The folder was set as "/out/"; the root comes back without the trailing slash.
  EXPECT_EQ(destination.output_root(inputs, outputs, picked, walked), "/out");
  destination.mode = DestinationMode::in_place_suffix;
  // This is the folder of the first output. The first input's folder would be "/in/a", so the two
  // sources cannot be mistaken for each other here.
  EXPECT_EQ(destination.output_root(inputs, outputs, picked, walked), "/in/made/a");
}

TEST(DestinationPlan, InPlaceTheRootIsTheFirstOutputsFolderOrTheFirstInputs) {
  struct Case {
    const char* name;
    bool is_root_input_folder;
    fs::path input;
    fs::path output;
    std::string expected;
  };
  // With full paths both settings give "/in", so only the bare names tell them apart: the parent
  // of "./a-x.mp4" is ".", while the parent of "a.mp4" is empty.
  const Case cases[] = {
      {"the output's folder", false, "/in/a.mp4", "/in/a-x.mp4", "/in"},
      {"the input's folder", true, "/in/a.mp4", "/in/a-x.mp4", "/in"},
      {"a bare name's output lands in \".\"", false, "a.mp4", "./a-x.mp4", "."},
      {"a bare name has no folder of its own", true, "a.mp4", "./a-x.mp4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DestinationDefaults defaults{.is_root_input_folder = c.is_root_input_folder};
    // The mode is left at its default, which is the in-place one.
    const Destination destination{.defaults = &defaults};
    EXPECT_EQ(destination.output_root({c.input}, {c.output}, {c.input.parent_path()}, {false}),
              c.expected);
  }
}

}  // namespace
}  // namespace corvanthel::tools
