// Command-line mode: the word parser, the tool and action table, and runs through the job runner.
// real_helpers: CliPdfRunTest
#include "core/app/cli_mode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sys/stat.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app/command_table.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/platform/files.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::app {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using Options = std::map<std::string, std::string>;

// The request the runner last handed to a stand-in tool, and how.
std::optional<jobs::JobRequest> g_seen_request;
bool g_seen_dry_run = false;

// Takes the place of a tool's dry run. The tool id goes into the text, so a test can read from the
// summary which table row the words selected, such as "planned pdf_merge".
Result<std::string> stand_in_plan(const jobs::JobRequest& request) {
  g_seen_request = request;
  g_seen_dry_run = true;
  return "planned " + request.tool_id;
}

// Takes the place of a tool's real run and writes no file; the message "ran pdf_merge" shows both
// the row chosen and that the run, not the plan, was reached.
jobs::RunResult stand_in_run(const jobs::JobRequest& request, const jobs::JobContext&) {
  g_seen_request = request;
  g_seen_dry_run = false;
  jobs::RunResult result;
  result.ok = true;
  result.message = "ran " + request.tool_id;
  result.summary = "ran summary";
  // The exact JSON expected in RequestCarriesInputsNamedValuesAndEveryWordAsOption has no place
  // for this count, so an answer that started to include it would fail there.
  result.output_count = 7;
  return result;
}

// The answer's fields of what a dry run read, for a run that read nothing.
constexpr const char* kNothingRead =
    R"("read_options":[],"ignored_options":[],"ignored_options_text":"")";

// The answer without its list of the options read, which is each tool's own.
std::string without_read_options(Json answer) {
  // The parameter is a copy, so the caller's answer keeps its list; CommandReadsTheArgsList counts
  // the entries after calling this.
  answer.erase("read_options");
  return answer.dump();
}

// The tool table with stand-in entry points under every file tool the mode can select (those
// that take files), so the words are walked through the real runner without helper programs;
// each keeps its declared options.
class CliModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const jobs::ToolEntry& entry : tools::tool_table()) {
      jobs::ToolEntry row = entry;
      // Rows without an input kind are copied unchanged. The download tool is one of them, which
      // is why its tests expect "Download 1 link(s)." and not a "planned" text.
      if (entry.input_kind.has_value()) {
        row.dry_run = stand_in_plan;
        // Cleared together with the helpers, so that neither the row's own check nor its helper
        // programs play a part in runs on names such as a.pdf, which these tests never create.
        row.check = nullptr;
        row.run = stand_in_run;
        row.helpers = {};
      }
      tools_.push_back(row);
    }
    // The record is a global that outlives the fixture; a request left by an earlier test would
    // otherwise upset the has_value() checks.
    g_seen_request.reset();
  }

  Result<CliRunResult> run_cli(const std::vector<std::string>& words) const {
    // The qualifier is needed: inside the class the bare name finds this member, which hides the
    // free function of the same name.
    return app::run_cli(words, tools_);
  }

  // GoogleTest builds a new fixture object for each test, so rows that one test adds are gone in
  // the next.
  std::vector<jobs::ToolEntry> tools_;
};

TEST(ParseCliWords, SplitsWordsIntoInputsAndOptions) {
  struct Case {
    const char* name;
    Words input;
    Words inputs;
    Options options;
    bool cli;
  };
  // A word without an equals sign is an input and keeps its blanks; a word with one becomes an
  // option, trimmed on both sides of the sign. For "output=a=b.pdf" the name is "output" and the
  // value "a=b.pdf". The flag cli needs the mode option to be exactly "cli" after trimming.
  const std::vector<Case> cases = {
      {.name = "empty", .input = {}, .inputs = {}, .options = {}, .cli = false},
      {.name = "plain words kept whole and in order",
       .input = {" b.pdf ", "a.pdf", "mode=cli"},
       .inputs = {" b.pdf ", "a.pdf"},
       .options = {{"mode", "cli"}},
       .cli = true},
      {.name = "blanks around name and value",
       .input = {" mode = cli "},
       .inputs = {},
       .options = {{"mode", "cli"}},
       .cli = true},
      {.name = "mode is case-sensitive",
       .input = {"mode=CLI"},
       .inputs = {},
       .options = {{"mode", "CLI"}},
       .cli = false},
      {.name = "only the first equals splits; empty name allowed; later word wins",
       .input = {"output=a=b.pdf", "=x", "tool=pdf", "tool=video"},
       .inputs = {},
       .options = {{"", "x"}, {"output", "a=b.pdf"}, {"tool", "video"}},
       .cli = false},
      {.name = "unicode blanks trimmed",
       .input = {"\u00a0mode\u2003=\u3000cli"},
       .inputs = {},
       .options = {{"mode", "cli"}},
       .cli = true},
  };
  for (const Case& c : cases) {
    // All cases share the same check lines, so the name in the trace is what tells a failing case
    // apart.
    SCOPED_TRACE(c.name);
    const CliWords words = parse_cli_words(c.input);
    EXPECT_EQ(words.inputs, c.inputs);
    EXPECT_EQ(words.options, c.options);
    EXPECT_EQ(words.cli, c.cli);
  }
}

TEST_F(CliModeTest, EveryToolAndActionPairReachesItsTool) {
  struct Case {
    const char* tool;
    const char* action;  // null: no action word
    const char* summary;
  };
  // Protect and unlock are two actions of one tool, pdf_password. The download rows reach their
  // tool with no action word, with an unknown one and with "run" alike.
  const std::vector<Case> cases = {
      {"pdf", "merge", "planned pdf_merge"},
      {"pdf", "split", "planned pdf_split"},
      {"pdf", "compress", "planned pdf_compress"},
      {"pdf", "protect", "planned pdf_password"},
      {"pdf", "unlock", "planned pdf_password"},
      {"audio", "convert", "planned audio_convert"},
      {"audio", "edit", "planned audio_edit"},
      {"video", "convert", "planned video_convert"},
      {"video", "merge", "planned video_merge"},
      {"video", "edit", "planned video_edit"},
      {"video", "from_audio", "planned video_from_audio"},
      {"download", nullptr, "Download 1 link(s)."},
      {"download", "anything", "Download 1 link(s)."},
      {"media_download", "run", "Download 1 link(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + "/" + (c.action ? c.action : "(none)"));
    Words words = {"mode=cli", std::string("tool=") + c.tool, "dry_run=true",
                   "url=https://example.com/v", "output_dir=/tmp/out"};
    if (c.action != nullptr) {
      words.push_back(std::string("action=") + c.action);
    }
    auto result = run_cli(words);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->ok);
    // This message is the same for every planned tool; only the summary below shows which one was
    // reached.
    EXPECT_EQ(result->message, "Dry run complete.");
    EXPECT_EQ(result->summary, c.summary);
  }
}

TEST_F(CliModeTest, RefusedRequestsAreErrorTexts) {
  struct Case {
    const char* name;
    Words words;
    const char* error;
  };
  // A missing action counts as "run", so tool=pdf alone is reported as pdf/run. Tool and action
  // are matched with their case, and the error repeats them as typed.
  const std::vector<Case> cases = {
      {.name = "mode alone", .words = {"mode=cli"}, .error = "CLI mode requires tool=."},
      {.name = "pdf without action",
       .words = {"mode=cli", "tool=pdf"},
       .error = "Unsupported CLI tool/action: pdf/run"},
      {.name = "action in capitals",
       .words = {"mode=cli", "tool=pdf", "action=Compress"},
       .error = "Unsupported CLI tool/action: pdf/Compress"},
      {.name = "tool in capitals",
       .words = {"mode=cli", "tool=PDF", "action=merge"},
       .error = "Unsupported CLI tool/action: PDF/merge"},
      {.name = "unknown tool word",
       .words = {"mode=cli", "tool=image", "action=convert"},
       .error = "Unsupported CLI tool/action: image/convert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run_cli(c.words);
    // A pair that selects no tool is an error of the Result itself, not a CliRunResult whose ok is
    // false.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_FALSE(g_seen_request.has_value());
}

// A name=value word that is neither the mode's own nor one the tool reads is refused, with the
// words the tool takes; nothing runs.
TEST_F(CliModeTest, AWordTheToolDoesNotTakeIsRefusedWithTheWordsItTakes) {
  static constexpr jobs::CliToolWords kWords[] = {{"fake", "run"}, {"bare", "run"}};
  // These give four words of the tool's own: quality, operations, its alias edit_operations, and
  // destination_folder from the shared folder option. The keys preset and action are also words of
  // the mode, so the refusal lists them only among those every tool takes.
  static constexpr jobs::OptionDeclaration kDeclared[] = {
      {.key = "quality"},
      {.key = "operations", .alias = "edit_operations"},
      {.key = "preset", .source = jobs::OptionSource::preset},
      {.key = "action"},
      jobs::kOutputFolderOption,
  };
  // Joins the fixture's copy of the table, where tool=fake selects it without an action word,
  // since a missing action counts as "run".
  tools_.push_back({.id = "fake_tool", .dry_run = stand_in_plan, .run = stand_in_run,
                    .display_name = "Fake Tool", .cli_words = {kWords, 1}, .options = kDeclared});
  // Takes the second entry of kWords and declares no options, so its refusal has no words of its
  // own to list and uses the other wording.
  tools_.push_back({.id = "bare_tool", .dry_run = stand_in_plan, .run = stand_in_run,
                    .display_name = "Bare Tool", .cli_words = {kWords + 1, 1}});
  // The end of each refusal by fake_tool. An alias is listed as a word in its own right and sorted
  // under its own name, so edit_operations= comes before operations=.
  const std::string fake_words =
      " Its words: destination_folder=, edit_operations=, operations=, quality=; and the words "
      "every tool takes: action=, dry_run=, mode=, output=, output_dir=, password=, preset=, "
      "tool=, url=.";
  struct Case {
    const char* name;
    Words words;
    std::string error;  // empty: taken
  };
  // In the second case the words arrive as zoom, the empty name and Quality, and are reported as
  // "=, Quality=, zoom=", the empty name first. Quality is refused although quality is declared,
  // because names are matched with their case.
  const std::vector<Case> cases = {
      {.name = "a misspelt word",
       .words = {"mode=cli", "tool=fake", "qualty=low", "a.pdf"},
       .error = "Fake Tool does not take the word qualty=." + fake_words},
      {.name = "two, in name order, a word with no name among them",
       .words = {"mode=cli", "tool=fake", "zoom=2", "=x", "Quality=low"},
       .error = "Fake Tool does not take the words =, Quality=, zoom=." + fake_words},
      {.name = "a tool that reads no option of its own",
       .words = {"mode=cli", "tool=bare", "quality=low"},
       .error = "Bare Tool does not take the word quality=. It takes only the words every tool "
                "takes: action=, dry_run=, mode=, output=, output_dir=, password=, preset=, "
                "tool=, url=."},
      {.name = "its words, an alias and the second folder word",
       .words = {"mode=cli", "tool=fake", "quality=low", "edit_operations=x",
                 "destination_folder=/d", "a.pdf"},
       .error = ""},
      {.name = "every word of the mode",
       .words = {"mode=cli", "tool=bare", "action=run", "dry_run=false", "output=o.pdf",
                 "output_dir=/o", "password=p", "preset=high", "url=https://example.com"},
       .error = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the last case would pass its has_value() check on the request recorded by the
    // case before it.
    g_seen_request.reset();
    auto result = run_cli(c.words);
    if (!c.error.empty()) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_FALSE(g_seen_request.has_value());
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->ok);
    EXPECT_TRUE(g_seen_request.has_value());
  }
}

// Each tool of the table takes every word its declarations read and the mode's own words, and
// refuses one it does not read, naming its words.
TEST(CliToolWords, EveryToolTakesItsDeclaredWordsAndRefusesOthers) {
  testing::TempDir temp;
  for (const jobs::ToolEntry& entry : tools::tool_table()) {
    // A row without words cannot be selected by tool=, so there is nothing to send it.
    if (entry.cli_words.empty()) {
      continue;
    }
    SCOPED_TRACE(std::string(entry.id));
    // One pair is enough to select the tool, even where several lead to it, as protect and unlock
    // do for pdf_password.
    const jobs::CliToolWords& first = entry.cli_words.front();
    Words words = {"mode=cli", "tool=" + std::string(first.tool), "dry_run=true",
                   "output_dir=" + (temp / "out").string(), "url=https://example.com/v"};
    if (!first.action.empty()) {
      words.push_back("action=" + std::string(first.action));
    }
    // A word the mode already holds keeps its value.
    const std::set<std::string> general = {"mode", "tool", "dry_run", "output_dir", "url",
                                           "action"};
    for (const std::string_view key : jobs::read_option_keys(entry.options)) {
      // A later word wins in the parser, so adding "output_dir=" or "url=" here would blank the
      // values set above.
      if (!general.contains(std::string(key))) {
        words.push_back(std::string(key) + "=");
      }
    }
    auto taken = app::run_cli(words, tools::tool_table());
    // Only the Result is checked, not taken->ok: a plan may still decline, as the download tool
    // does without a folder, though every word was accepted.
    EXPECT_TRUE(taken.ok()) << taken.error();

    // The list that was just accepted plus one misspelt word, so the refusal can come from nothing
    // else.
    words.push_back("qualty=low");
    auto refused = app::run_cli(words, tools::tool_table());
    ASSERT_FALSE(refused.ok());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the error begins with this text. The rest differs from tool to tool.
    EXPECT_EQ(refused.error().rfind(std::string(entry.display_name) +
                                        " does not take the word qualty=.",
                                    0),
              0U)
        << refused.error();
    for (const std::string_view key : jobs::read_option_keys(entry.options)) {
      EXPECT_NE(refused.error().find(std::string(key) + "="), std::string::npos) << key;
    }
  }
}

// No words at all, a mode in capitals and a missing mode are treated alike: the answer is a
// success that names the GUI mode, even where the other words would select the PDF merge.
TEST_F(CliModeTest, WithoutModeCliNothingRuns) {
  for (const Words& words : {Words{}, Words{"mode=CLI", "tool=pdf", "action=merge", "a.pdf"},
                             Words{"tool=pdf", "action=merge"}}) {
    auto result = run_cli(words);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(to_json(*result).dump(),
              std::string(R"({"ok":true,"message":"GUI mode selected.","summary":"",)") +
                  kNothingRead + "}");
  }
  EXPECT_FALSE(g_seen_request.has_value());
}

TEST_F(CliModeTest, OnlyTheExactWordTrueMakesADryRun) {
  struct Case {
    const char* dry_run;  // null: no dry_run word
    bool is_dry_run;
  };
  // Anything but "true" leads to a real run, so dry_run=TRUE answers "ran audio_convert" and does
  // not plan.
  const std::vector<Case> cases = {
      {"true", true}, {"TRUE", false}, {"1", false}, {"yes", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dry_run ? c.dry_run : "(none)");
    Words words = {"mode=cli", "tool=audio", "action=convert", "a.wav"};
    if (c.dry_run != nullptr) {
      words.push_back(std::string("dry_run=") + c.dry_run);
    }
    auto result = run_cli(words);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(g_seen_request.has_value());
    EXPECT_EQ(g_seen_dry_run, c.is_dry_run);
    EXPECT_EQ(result->message, c.is_dry_run ? "Dry run complete." : "ran audio_convert");
  }
}

TEST_F(CliModeTest, RequestCarriesInputsNamedValuesAndEveryWordAsOption) {
  // Inputs and options are mixed on purpose, and b.pdf comes before a.pdf, so a sorted input list
  // would be noticed. The last word has a second equals sign, which must stay in its value.
  auto result = run_cli({"mode=cli", "tool=pdf", "action=merge", "b.pdf", "output=out.pdf",
                         "a.pdf", "preset=high", "password=p w", "output_dir=/o",
                         "unique_substring=x=y"});
  ASSERT_TRUE(result.ok()) << result.error();
  // A real run reports empty lists of read and ignored options, even though options were sent;
  // those fields are filled for dry runs.
  EXPECT_EQ(to_json(*result).dump(),
            std::string(R"({"ok":true,"message":"ran pdf_merge","summary":"ran summary",)") +
                kNothingRead + "}");
  ASSERT_TRUE(g_seen_request.has_value());
  const jobs::JobRequest& request = *g_seen_request;
  EXPECT_EQ(request.tool_id, "pdf_merge");
  EXPECT_EQ(request.inputs, (std::vector<fs::path>{"b.pdf", "a.pdf"}));
  EXPECT_TRUE(request.visual_inputs.empty());
  EXPECT_TRUE(request.urls.empty());
  // These four values get fields of their own in the request, with the blank inside "p w" kept.
  EXPECT_EQ(request.output, fs::path("out.pdf"));
  EXPECT_EQ(request.output_dir, fs::path("/o"));
  EXPECT_EQ(request.preset, "high");
  EXPECT_EQ(request.password, "p w");
  // The words that filled the fields above stay in the map too, next to mode, tool and action, so
  // it holds all eight name=value words of the call.
  EXPECT_EQ(request.options, (Options{{"action", "merge"},
                                      {"mode", "cli"},
                                      {"output", "out.pdf"},
                                      {"output_dir", "/o"},
                                      {"password", "p w"},
                                      {"preset", "high"},
                                      {"tool", "pdf"},
                                      {"unique_substring", "x=y"}}));
}

TEST_F(CliModeTest, LockToolModeFollowsTheActionWord) {
  struct Case {
    const char* action;
    const char* mode;
  };
  for (const Case& c : {Case{"unlock", "unlock"}, Case{"protect", "protect"}}) {
    SCOPED_TRACE(c.action);
    auto result = run_cli({"mode=cli", "tool=pdf", std::string("action=") + c.action, "a.pdf",
                           "password=pw", "dry_run=true"});
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(g_seen_request.has_value());
    // The words say mode=cli, but for pdf_password the option "mode" arrives holding the action
    // word, so "cli" must not be found here.
    EXPECT_EQ(g_seen_request->options.at("mode"), c.mode);
  }
  // Other tools keep the mode word as given.
  auto other = run_cli({"mode=cli", "tool=pdf", "action=compress", "a.pdf", "dry_run=true"});
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(g_seen_request->options.at("mode"), "cli");
}

TEST_F(CliModeTest, DownloadCarriesTheOneLink) {
  auto result = run_cli({"mode=cli", "tool=download", "url= https://example.com/a ",
                         "output_dir=/tmp", "dry_run=true"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->summary, "Download 1 link(s).");
  // A missing folder is no refused word: the Result holds a value whose own ok is false and whose
  // message says what to choose. A caller has to look at both levels.
  auto no_folder = run_cli({"mode=cli", "tool=download", "url=https://example.com/a",
                            "dry_run=true"});
  ASSERT_TRUE(no_folder.ok()) << no_folder.error();
  EXPECT_EQ(without_read_options(to_json(*no_folder)),
            std::string(R"({"ok":false,"message":"Choose where to save the new files.",)") +
                R"("summary":"","ignored_options":[],"ignored_options_text":""})");
}

TEST_F(CliModeTest, PlanWordPlansTheRecipeFileOnly) {
  testing::TempDir temp;
  const fs::path recipe = temp / "job.recipe";
  testing::write_file(recipe, "version=1\n[run]\ntool=pdf_split\ninputs=a.pdf\n");
  // The plan word outranks tool and action: these ask for a merge, yet the summary names
  // pdf_split, the tool written in the recipe.
  auto result = run_cli({"mode=cli", "plan=" + recipe.string(), "tool=pdf", "action=merge"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->summary, "planned pdf_split");
  // No dry_run word was sent; plan= alone is enough to keep the tool from running.
  EXPECT_TRUE(g_seen_dry_run);

  const fs::path missing = temp / "missing.recipe";
  auto unread = run_cli({"mode=cli", "plan=" + missing.string()});
  ASSERT_FALSE(unread.ok());
  // Built from the error number instead of typed out, so the expected text follows the platform's
  // wording.
  EXPECT_EQ(unread.error(),
            "Could not read recipe '" + missing.string() + "': " +
                platform::system_error_text(ENOENT));

  // The byte 0xFF occurs in no valid UTF-8 text, so the recipe is refused as unreadable before its
  // tool name matters.
  testing::write_file(recipe, "version=1\n[run]\ntool=pdf_\xff\n");
  auto not_text = run_cli({"mode=cli", "plan=" + recipe.string()});
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error(), "Could not read recipe '" + recipe.string() +
                                  "': stream did not contain valid UTF-8");

  struct Refused {
    const char* name;
    fs::path path;
    const char* reason;
  };
  const fs::path fifo = temp / "fifo.recipe";
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // this test. The expected answer is about the kind of file, not its content.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path large = temp / "large.recipe";
  // The first line adds 10 bytes to 4,194,304 filler characters, which makes 4,194,314 bytes and
  // puts the file past the limit of 4 MiB.
  testing::write_file(large, "version=1\n" + std::string(4 * 1024 * 1024, '#'));
  const Refused refused[] = {
      {"FIFO without a writer", fifo, "not a regular file."},
      {"endless device", "/dev/zero", "not a regular file."},
      {"one byte over 4 MiB", large, "larger than 4 MiB."},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    auto answer = run_cli({"mode=cli", "plan=" + c.path.string()});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Could not read recipe '" + c.path.string() + "': " + c.reason);
  }

  testing::write_file(recipe, "[run]\ntool=pdf_split\n");
  auto bad_recipe = run_cli({"mode=cli", "plan=" + recipe.string()});
  ASSERT_FALSE(bad_recipe.ok());
  // This file could be read, so the error is the recipe's own and lacks the "Could not read
  // recipe" opening of the cases above.
  EXPECT_EQ(bad_recipe.error(), "Recipe version is required.");
}

TEST_F(CliModeTest, CommandReadsTheArgsList) {
  jobs::JobManagerState state(tools_);
  const commands::CommandContext context{.state = &state};
  auto answer = invoke_command(context, "run_cli",
                               Json{{"args", Json::array({"mode=cli", "tool=video",
                                                          "action=edit", "v.mp4",
                                                          "dry_run=true"})}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(without_read_options(*answer),
            R"({"ok":true,"message":"Dry run complete.","summary":"planned video_edit",)"
            R"("ignored_options":[],"ignored_options_text":""})");
  // The list has one entry for each option that video_edit declares, although none was sent. The
  // lookup can be dereferenced because the answer above already named that row.
  EXPECT_EQ(answer->at("read_options").size(),
            jobs::find_tool_entry(tools_, "video_edit")->options.size());
  // The args field is required: leaving it out is an error, unlike an empty word list, which
  // answers that GUI mode was selected.
  EXPECT_FALSE(invoke_command(context, "run_cli", Json::object()).ok());
}

// The real PDF tools behind the mode, on generated files.
class CliPdfRunTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(docs_); }

  static Result<CliRunResult> run_cli(const std::vector<std::string>& words) {
    // Uses the real table, so the tools really read and write the files in docs_.
    return app::run_cli(words, tools::tool_table());
  }

  testing::SandboxedApp sandbox_;
  // Has to stay below sandbox_: members are initialised in the order they are declared, and this
  // one reads the sandbox's root.
  fs::path docs_ = sandbox_.root() / "docs";
};

TEST_F(CliPdfRunTest, CompressWritesTheSmallerCopyOnlyWithoutDryRun) {
  const fs::path input = docs_ / "scan.pdf";
  testing::write_picture_pdf(input);
  // The copy goes beside the input with "-compressed" added to the stem, so scan.pdf gives
  // scan-compressed.pdf.
  const fs::path copy = docs_ / "scan-compressed.pdf";

  auto planned = run_cli({"mode=cli", "tool=pdf", "action=compress", "dry_run=true",
                          input.string()});
  ASSERT_TRUE(planned.ok()) << planned.error();
  // No preset word was sent, so the summary also fixes the default, which is low.
  EXPECT_EQ(without_read_options(to_json(*planned)),
            R"({"ok":true,"message":"Dry run complete.",)"
            R"("summary":"Make 1 PDF input(s) smaller with the low preset.",)"
            R"("ignored_options":[],"ignored_options_text":""})");
  // Besides checking the dry run, this makes sure that the copy found further down was written by
  // the real run.
  EXPECT_FALSE(fs::exists(copy));

  auto ran = run_cli({"mode=cli", "tool=pdf", "action=compress", input.string()});
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(ran->ok) << ran->message;
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_LT(fs::file_size(copy), fs::file_size(input));
}

TEST_F(CliPdfRunTest, UnlockAndProtectFollowTheActionWord) {
  const fs::path plain = docs_ / "plain.pdf";
  const fs::path locked = docs_ / "locked.pdf";
  testing::write_text_pdf(plain, 2);
  ASSERT_TRUE(testing::write_locked_pdf(plain, locked, "s3cret"));
  // Proves that the file starts out locked; otherwise the later check that it needs no password
  // could pass without any unlocking.
  ASSERT_TRUE(testing::qpdf_requires_password(locked));

  auto wrong = run_cli({"mode=cli", "tool=pdf", "action=unlock", "password=nope", locked.string()});
  ASSERT_TRUE(wrong.ok()) << wrong.error();
  // A wrong password is a failed run, not a refused request: the Result holds a value with ok
  // false, and the file stays locked.
  EXPECT_FALSE(wrong->ok);
  EXPECT_TRUE(testing::qpdf_requires_password(locked));

  auto unlocked =
      run_cli({"mode=cli", "tool=pdf", "action=unlock", "password=s3cret", locked.string()});
  ASSERT_TRUE(unlocked.ok()) << unlocked.error();
  EXPECT_TRUE(unlocked->ok) << unlocked->message;
  EXPECT_EQ(unlocked->summary, "Unlock 1 PDF input(s).");
  // The same path is examined again because unlocking changes the file in place and does not leave
  // a copy beside it.
  EXPECT_FALSE(testing::qpdf_requires_password(locked));
  // The source was written with two pages, so this shows that the pages survived both locking and
  // unlocking.
  EXPECT_EQ(testing::qpdf_page_count(locked), 2);

  auto protected_run =
      run_cli({"mode=cli", "tool=pdf", "action=protect", "password=pw", plain.string()});
  ASSERT_TRUE(protected_run.ok()) << protected_run.error();
  EXPECT_TRUE(protected_run->ok) << protected_run->message;
  EXPECT_EQ(protected_run->summary, "Lock 1 PDF input(s).");
  // Protecting works in place too: plain.pdf, which served as the unlocked source above, now asks
  // for a password itself.
  EXPECT_TRUE(testing::qpdf_requires_password(plain));
}

}  // namespace
}  // namespace corvanthel::app
