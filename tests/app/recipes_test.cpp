// Recipes: the line reader, its refusals and checks, and dry-run planning through the job runner.
#include "core/app/recipes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/app/command_table.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::app {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

// Takes recipe text through its stages. parse_recipe checks the text and keeps the entries of the
// [run] section as a map, recipe_job_request turns that map into a job request with its input list
// cut at the commas, and the dry run asks the job runner for a plan without doing the work. Two
// kinds of failure are kept apart: a refused recipe is an error, while a recipe the tools cannot
// plan is a successful answer whose ok field is false. The command needs a job manager in its
// context; plan_recipe_for_cli takes the tool table directly.
constexpr const char* kAutomation =
    "Recipes are declarative and cannot include automation commands.";

// A line in brackets closes the open section even with an equals sign in it, so after [a=b] the
// tool line no longer belongs to [run].
TEST(ParseRecipe, RefusalsAndChecks) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // The errors show an order: a refused name wins even over a missing version, and a missing
  // version over a missing tool. Keys and sections match by exact case, but refused names do not,
  // as LoOp shows. The number 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, so it has to
  // fail as no number; 4294967295 still fits and is refused as an unsupported version instead.
  const std::vector<Case> cases = {
      {.name = "empty", .text = "", .error = "Recipe version is required."},
      {.name = "version with a capital",
       .text = "Version=1\n[run]\ntool=x\n",
       .error = "Recipe version is required."},
      {.name = "version only in the run section",
       .text = "[run]\nversion=1\ntool=x\n",
       .error = "Recipe version is required."},
      {.name = "point", .text = "version=1.0\n[run]\ntool=x\n",
       .error = "Recipe version must be a number."},
      {.name = "minus", .text = "version=-1\n[run]\ntool=x\n",
       .error = "Recipe version must be a number."},
      {.name = "empty value", .text = "version=\n[run]\ntool=x\n",
       .error = "Recipe version must be a number."},
      {.name = "plus alone", .text = "version=+\n[run]\ntool=x\n",
       .error = "Recipe version must be a number."},
      {.name = "above 32 bits", .text = "version=4294967297\n[run]\ntool=x\n",
       .error = "Recipe version must be a number."},
      {.name = "largest 32-bit number", .text = "version=4294967295\n[run]\ntool=x\n",
       .error = "Only recipe version 1 is supported."},
      {.name = "version 2", .text = "version=2\n[run]\ntool=x\n",
       .error = "Only recipe version 1 is supported."},
      {.name = "no tool", .text = "version=1\n[run]\ninputs=a.pdf\n",
       .error = "Recipe [run] must include tool."},
      {.name = "section in capitals", .text = "version=1\n[RUN]\ntool=x\n",
       .error = "Recipe [run] must include tool."},
      {.name = "blanks inside the brackets", .text = "version=1\n[ run ]\ntool=x\n",
       .error = "Recipe [run] must include tool."},
      {.name = "bracket line with equals opens another section",
       .text = "version=1\n[run]\n[a=b]\ntool=x\n",
       .error = "Recipe [run] must include tool."},
      {.name = "shell in an ignored section with no version",
       .text = "[other]\nshell=\n",
       .error = kAutomation},
      {.name = "mixed case refused name at top level",
       .text = "version=1\nLoOp = 3\n[run]\ntool=x\n",
       .error = kAutomation},
      {.name = "refused name after a valid run", .text = "version=1\n[run]\ntool=x\nCommand=ls\n",
       .error = kAutomation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recipe = parse_recipe(c.text);
    ASSERT_FALSE(recipe.ok());
    EXPECT_EQ(recipe.error(), c.error);
  }
  // The text around the name is a valid recipe, so the refusal can come only from the line that is
  // added.
  for (const char* name : {"trigger", "schedule", "condition"}) {
    SCOPED_TRACE(name);
    auto recipe = parse_recipe(std::string("version=1\n[run]\ntool=x\n") + name + "=1\n");
    ASSERT_FALSE(recipe.ok());
    EXPECT_EQ(recipe.error(), kAutomation);
  }
}

TEST(ParseRecipe, AcceptedTexts) {
  struct Case {
    const char* name;
    const char* text;
    Entries run;
  };
  // The version +001 counts as 1. Both [run] sections add to one map, so tool=b replaces tool=a
  // while keep stays and lost is dropped. Quotes are stripped from the ends however many there
  // are, turning ""a"b"" into a"b, and name="" stays as a key with an empty value rather than
  // vanishing.
  const std::vector<Case> cases = {
      {.name = "quoted version, CRLF, comments",
       .text = "# a recipe\r\nversion = \"1\"\r\n; note\r\n[run]\r\ntool = pdf_split\r\n",
       .run = {{"tool", "pdf_split"}}},
      {.name = "plus sign and leading zeros",
       .text = "version=+001\n[run]\ntool=x\n",
       .run = {{"tool", "x"}}},
      {.name = "two run sections feed one map; later tool wins; other sections dropped",
       .text = "version=1\n[run]\ntool=a\nkeep=1\n[extra]\nlost=1\n[run]\ntool=b\n",
       .run = {{"keep", "1"}, {"tool", "b"}}},
      {.name = "quotes stripped at the ends only; lines without equals ignored",
       .text = "version=1\n[run]\ntool=x\npassword=\"\"a\"b\"\"\njust words\nname=\"\"\n",
       .run = {{"name", ""}, {"password", "a\"b"}, {"tool", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recipe = parse_recipe(c.text);
    ASSERT_TRUE(recipe.ok()) << recipe.error();
    EXPECT_EQ(recipe->run, c.run);
  }
}

TEST(SplitRecipeInputs, KeepsEmptyPieces) {
  struct Case {
    const char* input;
    std::vector<fs::path> expected;
  };
  // Blanks are trimmed around a piece but kept inside it. Empty text gives one empty path, not an
  // empty list, and a,,b gives three pieces, so a stray comma is not silently skipped.
  const std::vector<Case> cases = {
      {"a.pdf, b.pdf ,c.pdf", {"a.pdf", "b.pdf", "c.pdf"}},
      {"", {""}},
      {"a,,b", {"a", "", "b"}},
      {" my file.pdf ", {"my file.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(split_recipe_inputs(c.input), c.expected);
  }
}

TEST(RecipeJobRequest, FillsTheRequestAndHandsEveryEntryOn) {
  // The blanks around the password must reach the request untouched, since they may be part of it,
  // while those around the pieces of inputs are trimmed.
  const Recipe recipe{.run = {{"tool", "pdf_password"},
                              {"inputs", "a.pdf, b.pdf"},
                              {"url", "https://example.com/x"},
                              {"output", "o.pdf"},
                              {"output_dir", "/out"},
                              {"preset", "high"},
                              {"password", " pw "},
                              {"mode", "unlock"}}};
  auto request = recipe_job_request(recipe);
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->tool_id, "pdf_password");
  EXPECT_EQ(request->inputs, (std::vector<fs::path>{"a.pdf", "b.pdf"}));
  EXPECT_EQ(request->urls, (std::vector<std::string>{"https://example.com/x"}));
  EXPECT_EQ(request->output, fs::path("o.pdf"));
  EXPECT_EQ(request->output_dir, fs::path("/out"));
  EXPECT_EQ(request->preset, "high");
  EXPECT_EQ(request->password, " pw ");
  // The options receive the whole map, the request's own keys included, so a key such as mode is
  // still handed on.
  EXPECT_EQ(request->options, recipe.run);

  auto bare = recipe_job_request(Recipe{.run = {{"tool", "x"}}});
  ASSERT_TRUE(bare.ok());
  // A missing inputs key gives no paths at all, unlike an empty text passed to
  // split_recipe_inputs, which gives one empty path.
  EXPECT_TRUE(bare->inputs.empty());
  EXPECT_FALSE(bare->output.has_value());
  // parse_recipe already refuses a recipe without a tool, but one built by hand can lack it, so
  // the request checks again.
  EXPECT_FALSE(recipe_job_request(Recipe{}).ok());
}

// Through the command, with the built-in tools handed in as start-up does.
Result<Json> dry_run_command(const std::string& contents) {
  // The context holds only a pointer to this state, so it must live until invoke_command returns.
  // Each call starts with a fresh one.
  jobs::JobManagerState state(tools::tool_table());
  return invoke_command(commands::CommandContext{.state = &state}, "dry_run_recipe",
                        Json{{"contents", contents}});
}

TEST(DryRunRecipe, AnswersThePlanOfTheJobRunner) {
  struct Case {
    const char* name;
    const char* text;
    const char* answer;
  };
  // A tool that does not exist is still answered, with ok false and the reason in message. The two
  // unknown names differ in their pdf_ prefix and get different messages.
  const std::vector<Case> cases = {
      {.name = "no such tool",
       .text = "version=1\n[run]\ntool=no such\n",
       .answer = R"({"ok":false,"message":"Unsupported media tool 'no such'.","summary":"",)"
                 R"("tool_id":"no such","ignored_options":[],"ignored_options_text":""})"},
      {.name = "unknown pdf tool",
       .text = "version=1\n[run]\ntool=pdf_no such\n",
       .answer = R"({"ok":false,"message":"Unsupported PDF tool 'pdf_no such'.","summary":"",)"
                 R"("tool_id":"pdf_no such","ignored_options":[],"ignored_options_text":""})"},
      // The request's own keys are read; dry_run is no option of the tool, and is named.
      {.name = "download planned, never run, even with dry_run=false",
       .text = "version=1\n[run]\ntool=media_download\nurl=https://example.com/v\n"
               "output_dir=/nowhere\ndry_run=false\n",
       .answer = R"({"ok":true,"message":"Dry run complete.","summary":"Download 1 link(s).",)"
                 R"("tool_id":"media_download","ignored_options":["dry_run"],)"
                 R"("ignored_options_text":"Ignored options not used by this tool: dry_run."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = dry_run_command(c.text);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The list has to be there, but it is taken out before the comparison so that the cases need
    // not spell out a tool's options; everything else is compared byte for byte.
    ASSERT_TRUE(answer->at("read_options").is_array());
    answer->erase("read_options");
    EXPECT_EQ(answer->dump(), c.answer);
  }
  auto refused = dry_run_command("version=1\n[run]\ntool=media_download\nschedule=daily\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kAutomation);
}

TEST(PlanRecipeForCli, AnswersTheCliRecord) {
  auto planned = plan_recipe_for_cli("version=1\n[run]\ntool=no such\n", tools::tool_table());
  ASSERT_TRUE(planned.ok()) << planned.error();
  // This record has no tool_id, unlike the command's answer, and read_options is empty because no
  // tool was found to read any.
  EXPECT_EQ(to_json(*planned).dump(),
            R"({"ok":false,"message":"Unsupported media tool 'no such'.","summary":"",)"
            R"("read_options":[],"ignored_options":[],"ignored_options_text":""})");
  auto refused = plan_recipe_for_cli("version=2\n[run]\ntool=x\n", tools::tool_table());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Only recipe version 1 is supported.");
}

TEST(DryRunRecipe, PlansEachPdfToolWithoutTouchingFiles) {
  testing::SandboxedApp sandbox;
  const fs::path docs = sandbox.root() / "docs";
  testing::write_text_pdf(docs / "a.pdf", 3);
  testing::write_text_pdf(docs / "b.pdf", 1);
  const std::string a = (docs / "a.pdf").string();
  const std::string b = (docs / "b.pdf").string();
  struct Case {
    const char* name;
    std::string run;
    bool ok;
    std::string summary;
  };
  // The summaries count files, not pages: a.pdf has three pages and is one input. Without a mode,
  // pdf_password locks. Unlocking a.pdf is planned although the file has no password, so an ok
  // plan does not tell whether the file is locked.
  const std::vector<Case> cases = {
      {.name = "compress", .run = "tool=pdf_compress\ninputs=" + a + "\npreset=high\n",
       .ok = true, .summary = "Make 1 PDF input(s) smaller with the high preset."},
      {.name = "lock", .run = "tool=pdf_password\ninputs=" + a + "\npassword=pw\n", .ok = true,
       .summary = "Lock 1 PDF input(s)."},
      {.name = "unlock", .run = "tool=pdf_password\ninputs=" + a + "\npassword=pw\nmode=unlock\n",
       .ok = true, .summary = "Unlock 1 PDF input(s)."},
      {.name = "combine",
       .run = "tool=pdf_merge\ninputs=" + a + ", " + b + "\noutput=" + (docs / "all.pdf").string() + "\n",
       .ok = true, .summary = "Combine 2 input(s) into one PDF."},
      {.name = "split",
       .run = "tool=pdf_split\ninputs=" + a + "\noutput_dir=" + (docs / "parts").string() + "\n",
       .ok = true, .summary = "Split 1 PDF input(s) using all pages."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = dry_run_command("version=1\n[run]\n" + c.run);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->at("ok"), c.ok) << answer->dump();
    EXPECT_EQ(answer->at("message"), "Dry run complete.");
    EXPECT_EQ(answer->at("summary"), c.summary);
  }
  // Leftovers would show as extra names: all.pdf from combining, parts from splitting. Directory
  // order is unspecified, hence the sort.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(docs)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  // The names alone would not show a file locked in place, so the lock case is checked on the file
  // itself.
  EXPECT_FALSE(testing::qpdf_requires_password(docs / "a.pdf"));
}

// A key of the "[run]" section the tool does not read is named in both answers; the summary is
// the plan's as without it, and the request's own keys are not named.
TEST(DryRunRecipe, NamesTheKeysTheToolIgnores) {
  testing::SandboxedApp sandbox;
  const fs::path pdf = sandbox.root() / "docs" / "a.pdf";
  testing::write_text_pdf(pdf, 1);
  // The text ends inside the [run] section with a newline, so lines added behind it become further
  // keys of the same section.
  const std::string run = "version=1\n[run]\ntool=pdf_compress\ninputs=" + pdf.string() +
                          "\npreset=high\noutput=" + (sandbox.root() / "x.pdf").string() +
                          "\npassword=pw\nurl=https://example.com\n";
  auto plain = dry_run_command(run);
  auto misspelt = dry_run_command(run + "qualty=low\nzoom=2\n");
  ASSERT_TRUE(plain.ok()) << plain.error();
  ASSERT_TRUE(misspelt.ok()) << misspelt.error();
  EXPECT_EQ(misspelt->at("ok"), true);
  EXPECT_EQ(misspelt->at("summary"), plain->at("summary"));
  EXPECT_EQ(plain->at("ignored_options"), Json::array());
  EXPECT_EQ(misspelt->at("ignored_options"), Json::array({"qualty", "zoom"}));
  EXPECT_EQ(misspelt->at("ignored_options_text"),
            "Ignored options not used by this tool: qualty, zoom.");
  // The list is searched for one entry, so other options the tool reads may come and go; once
  // found, the flag stays true.
  bool is_preset_listed = false;
  for (const Json& option : misspelt->at("read_options")) {
    is_preset_listed = is_preset_listed || (option.at("key") == "preset" &&
                                            option.at("sent") == "high" &&
                                            option.at("value") == "high");
  }
  EXPECT_TRUE(is_preset_listed) << misspelt->dump();

  auto for_cli = plan_recipe_for_cli(run + "qualty=low\n", tools::tool_table());
  ASSERT_TRUE(for_cli.ok()) << for_cli.error();
  EXPECT_EQ(for_cli->ignored_options, std::vector<std::string>{"qualty"});
  EXPECT_EQ(to_json(*for_cli).at("ignored_options_text"),
            "Ignored options not used by this tool: qualty.");
}

}  // namespace
}  // namespace corvanthel::app
