// Preferences: the text form, the file bytes and the two commands.
#include "core/app/preferences.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

#include "core/app/command_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::app {
namespace {

using testing::read_file;
using testing::SandboxedApp;
using testing::write_file;

// Follows preferences from key=value lines in preferences-v1.txt to a map and back, mostly through
// get_preferences and save_preferences. A save reads the file, merges the new keys over the old
// ones and writes the whole text again, so it fails when the file cannot be read, and overlapping
// saves must take turns. Names and values that would break the line format are refused before the
// file changes. A SandboxedApp gives each file test its own data folder and must be created first.
TEST(PreferencesTest, ParseReadsTheLineRules) {
  struct Case {
    const char* name;
    std::string text;
    PreferencesMap expected;
  };
  const Case cases[] = {
      {.name = "spaces around key, equals and value", .text = "   theme  =  dark  \n", .expected = {{"theme", "dark"}}},
      {.name = "split at first equals", .text = "a=b=c\n", .expected = {{"a", "b=c"}}},
      {.name = "empty key", .text = "=rest\n", .expected = {{"", "rest"}}},
      {.name = "comments even with equals", .text = "# a=1\n  ; b=2\nplain\n", .expected = {}},
      {.name = "later duplicate wins", .text = "k=1\nk=2\n", .expected = {{"k", "2"}}},
      {.name = "crlf", .text = "a=1\r\nb=2\r\n", .expected = {{"a", "1"}, {"b", "2"}}},
      {.name = "header only", .text = "# Corvanthel preferences (v1)\n", .expected = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser adds no defaults: a header alone gives an empty map. Default values come in only
    // where a missing file is created or a command fills its answer.
    EXPECT_EQ(parse_preferences_text(c.text), c.expected);
  }
}

TEST(PreferencesTest, FirstReadCreatesTheDefaultFile) {
  SandboxedApp sandbox;
  auto answer = invoke_command({}, "get_preferences", Json::object());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"default_file_ordering":"filename_asc","values":{"default_file_ordering":"filename_asc"}})");
  EXPECT_EQ(read_file(sandbox.data_dir() / "preferences-v1.txt"),
            "# Corvanthel preferences (v1)\ndefault_file_ordering=filename_asc\n");
}

TEST(PreferencesTest, HeaderOnlyFileFallsBackForTheOrdering) {
  SandboxedApp sandbox;
  write_file(sandbox.data_dir() / "preferences-v1.txt", "# Corvanthel preferences (v1)\n");
  auto answer = invoke_command({}, "get_preferences", Json::object());
  ASSERT_TRUE(answer.ok());
  // The file exists, so it is not refilled with defaults: values shows what the file holds, and
  // only the separate ordering field falls back to filename_asc.
  EXPECT_EQ(answer->dump(), R"({"default_file_ordering":"filename_asc","values":{}})");
}

TEST(PreferencesTest, SaveMergesKeysAndWritesExactBytes) {
  SandboxedApp sandbox;
  write_file(sandbox.data_dir() / "preferences-v1.txt",
             "# Corvanthel preferences (v1)\r\nkeep=1\r\ntheme=light\r\n");
  // Traced through the merge: keep stays, theme changes to dark, and the empty name is written as
  // "=x=y", which reads back right because the split is at the first equals sign. Lines come out
  // in key order with plain newlines, although the old file had CRLF.
  auto saved = invoke_command({}, "save_preferences",
                              Json::parse(R"({"values":{"theme":"dark","zoom":" 2 ","":"x=y"}})"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved->is_null());
  EXPECT_EQ(read_file(sandbox.data_dir() / "preferences-v1.txt"),
            "# Corvanthel preferences (v1)\n=x=y\nkeep=1\ntheme=dark\nzoom= 2 \n");

  // Saving no keys succeeds and drops none. The value " 2 " went into the file untrimmed, yet
  // reads back as "2".
  auto again = invoke_command({}, "save_preferences", Json::parse(R"({"values":{}})"));
  ASSERT_TRUE(again.ok());
  auto read = invoke_command({}, "get_preferences", Json::object());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->at("values").dump(), R"({"":"x=y","keep":"1","theme":"dark","zoom":"2"})");
}

TEST(PreferencesTest, LineBreaksAreRefusedAndNothingIsWritten) {
  SandboxedApp sandbox;
  // The raw strings hold JSON escapes, which the JSON parser turns into real breaks. Written as it
  // is, "x\nother=1" would add a second key named other, and a final \r would be read as part of
  // the line ending.
  for (const char* values : {R"({"values":{"a":"x\nother=1"}})", R"({"values":{"a\nb":"x"}})",
                             R"({"values":{"a":"x\r"}})"}) {
    SCOPED_TRACE(values);
    auto saved = invoke_command({}, "save_preferences", Json::parse(values));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Preference names and values cannot contain line breaks.");
  }
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir() / "preferences-v1.txt"));
}

TEST(PreferencesTest, NamesThatWouldReadBackChangedAreRefusedBeforeWriting) {
  SandboxedApp sandbox;
  const std::string before = "# Corvanthel preferences (v1)\ndefault_file_ordering=name_desc\n";
  write_file(sandbox.data_dir() / "preferences-v1.txt", before);
  // Each name would come back as something else: the first splits at its equals sign and would
  // replace the stored ordering, a leading # or ; makes the line a comment, and blanks at the ends
  // are trimmed, the no-break space included.
  const char* refused[] = {
      "default_file_ordering=evil", "#hidden", ";hidden", " pad ", "pad ", "\tpad",
      "\xC2\xA0pad", " #hidden", "a=b",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // The good key theme goes along to show that one refused name stops the whole save.
    const Result<void> saved = save_preferences({{"theme", "dark"}, {name, "x"}});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), std::string("Preference names must read back unchanged: '") + name +
                                 "' cannot be saved.");
    EXPECT_EQ(read_file(sandbox.data_dir() / "preferences-v1.txt"), before);
  }

  // Every other name reads back as saved; the empty name and a blank-ended value keep the
  // file's own rules (the value comes back trimmed).
  const PreferencesMap accepted{{"theme", "dark"}, {"a b", "1"},    {"a#b", "2"},
                                {"x;", "3"},       {"caf\xC3\xA9", "4"}, {"", "empty name"},
                                {"spaced", " v "}};
  ASSERT_TRUE(save_preferences(accepted).ok());
  auto loaded = load_preferences(sandbox.data_dir());
  ASSERT_TRUE(loaded.ok());
  // Only two entries differ from what was saved: the trimmed value, and the ordering that the
  // merge keeps from the file already there.
  PreferencesMap expected = accepted;
  expected["spaced"] = "v";
  expected["default_file_ordering"] = "name_desc";
  EXPECT_EQ(*loaded, expected);
}

TEST(PreferencesTest, AFileThatIsNoRegularFileFailsAtOnce) {
  SandboxedApp sandbox;
  std::filesystem::create_directories(sandbox.data_dir());
  const std::filesystem::path file = sandbox.data_dir() / "preferences-v1.txt";
  // Opening a FIFO for reading normally blocks until a writer appears, so the file's type has to
  // be checked before a plain read, or the test would hang here.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto read = invoke_command({}, "get_preferences", Json::object());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(),
            "Could not read preferences '" + file.string() + "': not a regular file.");
  EXPECT_FALSE(save_preferences({{"a", "b"}}).ok());

  std::filesystem::remove(file);
  // The two bytes of "a=" push the file just past 4 MiB.
  write_file(file, "a=" + std::string(4 * 1024 * 1024, 'x'));
  auto large = invoke_command({}, "get_preferences", Json::object());
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(),
            "Could not read preferences '" + file.string() + "': larger than 4 MiB.");
}

TEST(PreferencesTest, UnreadableFileIsAnErrorAndIsNeverOverwritten) {
  SandboxedApp sandbox;
  const std::string bad = "theme=\xFF\n";
  write_file(sandbox.data_dir() / "preferences-v1.txt", bad);
  EXPECT_FALSE(invoke_command({}, "get_preferences", Json::object()).ok());
  // The save stops because it cannot merge with a file it cannot read; writing only the new key
  // would lose the old content.
  EXPECT_FALSE(invoke_command({}, "save_preferences", Json::parse(R"({"values":{"a":"b"}})")).ok());
  EXPECT_EQ(read_file(sandbox.data_dir() / "preferences-v1.txt"), bad);
}

TEST(PreferencesTest, OverlappingSavesKeepEveryKey) {
  SandboxedApp sandbox;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Every key is distinct, 8 threads times 10, so a save that overwrote another's result would
    // show as a missing key. The index is captured by value because the loop changes it.
    threads.emplace_back([i] {
      for (int j = 0; j < 10; ++j) {
        PreferencesMap values{{"k" + std::to_string(i) + "_" + std::to_string(j), "v"}};
        ASSERT_TRUE(save_preferences(values).ok());
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  auto loaded = load_preferences(sandbox.data_dir());
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->size(), 81u);  // 80 keys and the default
}

// Two instances of the program saving at once (tests/programs/writer_peer): each answered ok,
// and every key of both is kept.
TEST(PreferencesTest, TwoInstancesSavingAtOnceKeepEveryKey) {
  SandboxedApp sandbox;
  const std::string peer = testing::shell_quoted(testing::bin_dir() / "writer_peer");
  const testing::ShellRun run = testing::run_shell(peer + " save-preferences 40 one & " + peer +
                                                   " save-preferences 40 two & wait");
  // The two lines are alike, so it does not matter which instance finishes first.
  EXPECT_EQ(run.output, "done\ndone\n");
  auto loaded = load_preferences(sandbox.data_dir());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->size(), 81u);  // 80 keys and the default
}

// A NUL would go into the file as a raw byte and cut the name where the file is read.
TEST(PreferencesTest, NulCharactersAreRefusedAndNothingIsWritten) {
  SandboxedApp sandbox;
  for (const char* values : {R"({"values":{"a\u0000b":"x"}})", R"({"values":{"a":"x\u0000"}})"}) {
    SCOPED_TRACE(values);
    auto saved = invoke_command({}, "save_preferences", Json::parse(values));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Preference names and values cannot contain NUL characters.");
  }
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir() / "preferences-v1.txt"));
}

// The page's call arrives as text and its answer leaves as text: many keys go through both.
TEST(PreferencesTest, ManyKeysGoThereAndBackThroughTheCallText) {
  SandboxedApp sandbox;
  constexpr int kKeys = 100'000;
  // Starts from the defaults because the first save also writes them: 100,000 keys and one default
  // make 100,001.
  PreferencesMap expected = default_preferences();
  std::string call = R"({"values":{)";
  for (int index = 0; index < kKeys; ++index) {
    const std::string key = "page.key." + std::to_string(index);
    const std::string value = "value " + std::to_string(index);
    expected[key] = value;
    call += (index > 0 ? "," : "") + Json(key).dump() + ":" + Json(value).dump();
  }
  call += "}}";
  auto saved = invoke_command({}, "save_preferences", parse_json(call));
  ASSERT_TRUE(saved.ok()) << saved.error();

  auto read = invoke_command({}, "get_preferences", Json::object());
  ASSERT_TRUE(read.ok()) << read.error();
  const Json answer = parse_json(read->dump());
  PreferencesMap values;
  for (const auto& [key, value] : answer.at("values").items()) {
    values[key] = value.get<std::string>();
  }
  EXPECT_EQ(values, expected);
  // The map would hide a key sent twice, so the size of the answer itself is compared too.
  EXPECT_EQ(answer.at("values").size(), expected.size());
}

TEST(PreferencesTest, ASaveWhoseFileWouldPassTheLimitIsRefusedAndTheFileKept) {
  SandboxedApp sandbox;
  const std::filesystem::path file = sandbox.data_dir() / "preferences-v1.txt";
  const std::string before = "# Corvanthel preferences (v1)\nkeep=1\n";
  // The file with "big=" and a value of this size is exactly the limit.
  const std::size_t fitting = kMaxPreferencesBytes - before.size() - std::string("big=\n").size();
  struct Case {
    const char* name;
    std::size_t value_bytes;
    bool is_saved;
  };
  const Case cases[] = {
      {.name = "exactly the limit", .value_bytes = fitting, .is_saved = true},
      {.name = "one byte past it", .value_bytes = fitting + 1, .is_saved = false},
      {.name = "far past it", .value_bytes = 3 * kMaxPreferencesBytes, .is_saved = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew each time, so a big value saved in one case cannot count in the next.
    write_file(file, before);
    Json values = Json::object();
    values["big"] = std::string(c.value_bytes, 'v');
    Json args = Json::object();
    args["values"] = std::move(values);
    auto saved = invoke_command({}, "save_preferences", args);
    if (c.is_saved) {
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(std::filesystem::file_size(file), kMaxPreferencesBytes);
      auto read = invoke_command({}, "get_preferences", Json::object());
      ASSERT_TRUE(read.ok()) << read.error();
      // A file of exactly the limit must also be readable, or a save could leave a file that no
      // later call accepts.
      EXPECT_EQ(read->at("values").at("big").get<std::string>().size(), c.value_bytes);
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), kPreferencesTooLargeText);
      EXPECT_EQ(read_file(file), before);
    }
  }
}

}  // namespace
}  // namespace corvanthel::app
