// The tools' option declarations: a key the tools share is read the same way by each, and the
// output folder reaches every tool that writes into one by the same road.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/jobs/job_options.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/tools/media/audio_convert.hpp"
#include "core/tools/pdf/pdf_compress.hpp"
#include "core/tools/pdf/pdf_password.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// The four-iterator form of std::equal compares lengths too, so a list that is merely the start of
// the other does not match. Order counts: the same choices in another order are not the same.
bool same_choices(const jobs::OptionDeclaration& a, const jobs::OptionDeclaration& b) {
  return std::equal(a.choices.begin(), a.choices.end(), b.choices.begin(), b.choices.end(),
                    [](const jobs::OptionChoice& x, const jobs::OptionChoice& y) {
                      return x.text == y.text && x.code == y.code;
                    });
}

// Everything but the defaults, which are each tool's own.
bool reads_alike(const jobs::OptionDeclaration& a, const jobs::OptionDeclaration& b) {
  // The key is not compared either, as the caller pairs declarations found under one key. A field
  // added to OptionDeclaration that changes how a value is read has to be added here by hand, or
  // tools could differ in it without the test failing.
  return a.kind == b.kind && a.source == b.source && a.alias == b.alias &&
         a.is_trimmed == b.is_trimmed && a.is_lowered == b.is_lowered &&
         a.is_case_insensitive == b.is_case_insensitive && same_choices(a, b) &&
         a.other_code == b.other_code && a.other_number == b.other_number &&
         a.refusal == b.refusal && a.max_number == b.max_number &&
         a.too_large_refusal == b.too_large_refusal && a.is_file_name_part == b.is_file_name_part;
}

TEST(ToolOptionsTest, EveryToolDeclaresItsKeysOnceAndSharedKeysReadAlike) {
  // Keys whose meaning is the destination's, not one tool's.
  const std::set<std::string> shared = {"destination_mode", "destination_suffix",
                                        "new_folder_name",  "unique_substring",
                                        "conflict_mode",    "output_dir"};
  // Each shared key with the id and declaration of the first tool that has it. The pointer refers
  // to a declaration inside the tool's entry and is followed only within the loop; after the loop
  // only the size is used.
  std::map<std::string, std::pair<std::string, const jobs::OptionDeclaration*>> first_seen;
  for (const jobs::ToolEntry& entry : tool_table()) {
    SCOPED_TRACE(std::string(entry.id));
    EXPECT_FALSE(entry.options.empty());
    std::set<std::string_view> keys;
    for (const jobs::OptionDeclaration& declaration : entry.options) {
      SCOPED_TRACE(std::string(declaration.key));
      EXPECT_TRUE(keys.insert(declaration.key).second) << "declared twice";
      const std::string key(declaration.key);
      if (!shared.contains(key)) {
        continue;
      }
      // try_emplace leaves an existing entry as it is, so every later tool is held against the
      // first one. If tools A, B and C share a key, B and C are each compared with A, which is
      // enough for all three to agree.
      const auto [seen, is_first] = first_seen.try_emplace(key, entry.id, &declaration);
      if (!is_first) {
        EXPECT_TRUE(reads_alike(*seen->second.second, declaration))
            << "read otherwise than by " << seen->second.first;
      }
    }
  }
  // A listed key that no tool declares would never be compared and would pass unnoticed; the count
  // catches it.
  EXPECT_EQ(first_seen.size(), shared.size());
}

jobs::JobRequest tool_folder_request(const std::string& tool_id, std::vector<fs::path> inputs,
                                std::map<std::string, std::string> options) {
  jobs::JobRequest request;
  request.tool_id = tool_id;
  request.inputs = std::move(inputs);
  request.options = std::move(options);
  return request;
}

TEST(ToolOptionsTest, AFolderSentAsDestinationFolderIsTheOutputFolder) {
  testing::TempDir temp;
  const fs::path pdf = temp / "in" / "a.pdf";
  testing::touch_pdf(pdf);
  const fs::path out = temp / "out";

  // Sent as the page sends it without output_dir.
  const std::map<std::string, std::string> folder_mode = {
      {"destination_mode", "output_directory"}, {"destination_folder", out.string()}};
  // Reading and planning run one after the other, so the planned path shows that the folder came
  // through both steps. The copy keeps the input's name, a.pdf, with no suffix added.
  auto compressed = plan_pdf_compress(
      *read_pdf_compress_options(tool_folder_request("pdf_compress", {pdf}, folder_mode)));
  ASSERT_TRUE(compressed.ok()) << compressed.error();
  ASSERT_EQ(compressed->outputs.size(), 1U);
  EXPECT_EQ(compressed->outputs.front(), out / "a.pdf");

  jobs::JobRequest locked = tool_folder_request("pdf_password", {pdf}, folder_mode);
  // The password goes in the request's own field, not in the options map with the other values.
  locked.password = "secret";
  auto lock_plan = plan_pdf_password(*read_pdf_password_options(locked));
  ASSERT_TRUE(lock_plan.ok()) << lock_plan.error();
  EXPECT_EQ(lock_plan->outputs, std::vector<fs::path>{out / "a.pdf"});

  // Only the options are read here, with no plan made, and the test does not create a.wav.
  auto audio = read_audio_convert_options(
      tool_folder_request("audio_convert", {temp / "in" / "a.wav"}, folder_mode));
  ASSERT_TRUE(audio.ok()) << audio.error();
  EXPECT_EQ(audio->destination.folder, out);

  // output_dir, when sent, is the folder.
  jobs::JobRequest both = tool_folder_request("pdf_compress", {pdf}, folder_mode);
  // The options still name the out folder, so this request carries two different folders and shows
  // which one wins.
  both.output_dir = temp / "chosen";
  EXPECT_EQ(read_pdf_compress_options(both)->destination.folder, temp / "chosen");
}

TEST(ToolOptionsTest, AnEmptyDestinationFolderIsNoFolder) {
  testing::TempDir temp;
  const fs::path pdf = temp / "in" / "a.pdf";
  testing::touch_pdf(pdf);
  const std::map<std::string, std::string> no_folder = {{"destination_mode", "output_directory"},
                                                        {"destination_folder", ""}};
  struct Case {
    const char* name;
    std::string tool_id;
    std::string expected;
    // Left out, it stays nullopt and the request has no output_dir; fs::path() sends one that is
    // there but empty. Both have to be refused in the same way.
    std::optional<fs::path> output_dir;
  };
  const Case cases[] = {
      {.name = "compress", .tool_id = "pdf_compress",
       .expected = "Choose a folder for the compressed files."},
      // Not the working folder of the process: the copies would land where nobody chose.
      {.name = "lock", .tool_id = "pdf_password",
       .expected = "Choose a folder for the protected or unlocked copies."},
      {.name = "compress, an empty output_dir", .tool_id = "pdf_compress",
       .expected = "Choose a folder for the compressed files.", .output_dir = fs::path()},
      {.name = "lock, an empty output_dir", .tool_id = "pdf_password",
       .expected = "Choose a folder for the protected or unlocked copies.",
       .output_dir = fs::path()},
      {.name = "split, an empty output_dir", .tool_id = "pdf_split",
       .expected = "Split requires an output folder.", .output_dir = fs::path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = tool_folder_request(c.tool_id, {pdf}, no_folder);
    // Sent in every case, so a missing password cannot be what the lock tool refuses.
    request.password = "secret";
    request.output_dir = c.output_dir;
    // The entry is used after the loop ends, so this relies on tool_table() handing out entries
    // that outlive the call.
    const jobs::ToolEntry* tool = nullptr;
    for (const jobs::ToolEntry& entry : tool_table()) {
      if (entry.id == c.tool_id) {
        tool = &entry;
      }
    }
    ASSERT_NE(tool, nullptr);
    // Called on the entry itself and not through run_job, so the error compared is the tool's own
    // text.
    const Result<std::string> planned = tool->dry_run(request);
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(planned.error(), c.expected);
  }
}

TEST(ToolOptionsTest, ADryRunListsWhatTheToolRead) {
  // Two values are sent in a different case on purpose. The preset "HIGH" is read as "high", while
  // "Overwrite" does not match "overwrite" and falls back to add_timestamp.
  jobs::JobRequest request = tool_folder_request("pdf_compress", {"a.pdf"}, {{"conflict_mode", "Overwrite"}});
  request.preset = "HIGH";
  request.output_dir = fs::path("/out");
  const jobs::ToolEntry* compress = nullptr;
  for (const jobs::ToolEntry& entry : tool_table()) {
    if (entry.id == "pdf_compress") {
      compress = &entry;
    }
  }
  ASSERT_NE(compress, nullptr);
  std::map<std::string, std::string> taken;
  // Gathered in a map so that the order of the list does not matter to the comparison.
  for (const jobs::ReadOption& option : jobs::list_read_options(*compress, request)) {
    taken[option.key] = option.value;
  }
  // Only conflict_mode, preset and output_dir were sent. The other four entries are what the tool
  // takes when nothing is sent, so changing one of those defaults means changing it here as well.
  const std::map<std::string, std::string> expected = {
      {"destination_suffix", "-compressed"}, {"new_folder_name", "compressed"},
      {"destination_mode", "in_place_suffix"},
      // Only exactly "overwrite" overwrites.
      {"conflict_mode", "add_timestamp"},    {"unique_substring", "cvnl"},
      {"output_dir", "/out"},                {"preset", "high"},
  };
  EXPECT_EQ(taken, expected);
}

// A dry run of a real tool sent a misspelt key plans as without it and names the key.
TEST(ToolOptionsTest, ADryRunNamesTheKeysTheToolDoesNotRead) {
  testing::TempDir temp;
  const fs::path pdf = temp / "in" / "a.pdf";
  testing::touch_pdf(pdf);
  jobs::JobRequest request = tool_folder_request("pdf_compress", {pdf}, {{"qualty", "low"}});
  const jobs::JobContext dry{.dry_run = true};
  const jobs::RunResult misspelt = jobs::run_job(request, dry, tool_table());
  // The same request is used again with its options emptied, so the two runs differ in nothing but
  // the misspelt key. The run with the key has to come first.
  request.options.clear();
  const jobs::RunResult plain = jobs::run_job(request, dry, tool_table());
  ASSERT_TRUE(misspelt.ok) << misspelt.message;
  EXPECT_EQ(misspelt.message, "Dry run complete.");
  // An equal summary shows that the unknown key changed nothing in the plan; it is reported but
  // does not fail the run.
  EXPECT_EQ(misspelt.summary, plain.summary);
  EXPECT_EQ(misspelt.ignored_options, std::vector<std::string>{"qualty"});
  EXPECT_TRUE(plain.ignored_options.empty());
  const Json answer = jobs::run_result_json(misspelt, {});
  EXPECT_EQ(answer["ignored_options_text"], "Ignored options not used by this tool: qualty.");
  // Nothing the tool declares was sent in the options, yet each declaration has its line: options
  // left at their defaults are listed too.
  EXPECT_EQ(answer["read_options"].size(), jobs::find_tool_entry(tool_table(), "pdf_compress")
                                               ->options.size());
}

// Every key a tool's declarations read is read: sent all at once, a dry run ignores none of them
// and lists every declared key; a key no tool has is named.
TEST(ToolOptionsTest, EveryToolIgnoresOnlyKeysItDoesNotDeclare) {
  for (const jobs::ToolEntry& entry : tool_table()) {
    SCOPED_TRACE(std::string(entry.id));
    // No inputs are given, and below every key gets the value "x", so a tool may well refuse the
    // run. The result's ok is therefore not checked: both lists have to be filled whether or not
    // the run succeeds.
    jobs::JobRequest request = tool_folder_request(std::string(entry.id), {}, {});
    for (const std::string_view key : jobs::read_option_keys(entry.options)) {
      request.options[std::string(key)] = "x";
    }
    request.options["qualty"] = "x";
    const jobs::RunResult result =
        jobs::run_job(request, jobs::JobContext{.dry_run = true}, tool_table());
    EXPECT_EQ(result.ignored_options, std::vector<std::string>{"qualty"}) << result.message;
    // Counted against the declarations, not against the keys sent, so the unknown key must not add
    // a line here.
    EXPECT_EQ(result.read_options.size(), entry.options.size());
  }
}

// Only exactly "overwrite" lets a tool write over a file that is there; every other value, and
// none, keeps names unique.
TEST(ToolOptionsTest, OnlyExactlyOverwriteOverwritesInEveryTool) {
  struct Case {
    // nullopt leaves the key out of the request, which is a different case from sending it with an
    // empty value.
    std::optional<std::string> sent;
    bool overwrites;
  };
  // "Overwrite" and "overwrite " with its trailing space would start to match if a tool declared
  // this key as lowered, case-insensitive or trimmed.
  const Case cases[] = {{std::nullopt, false}, {"overwrite", true}, {"Overwrite", false},
                        {"overwrite ", false}, {"", false},         {"unique", false}};
  int tools_with_the_key = 0;
  for (const jobs::ToolEntry& entry : tool_table()) {
    const auto declared = std::find_if(entry.options.begin(), entry.options.end(),
                                       [](const auto& d) { return d.key == "conflict_mode"; });
    if (declared == entry.options.end()) {
      continue;
    }
    ++tools_with_the_key;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entry.id) + " " + c.sent.value_or("(absent)"));
      jobs::JobRequest request = tool_folder_request(std::string(entry.id), {}, {});
      if (c.sent) {
        request.options["conflict_mode"] = *c.sent;
      }
      // Stays empty if the key is not listed at all, which the assertion below tells apart from a
      // wrong value. The key has to be listed even when the request did not send it.
      std::optional<std::string> taken;
      for (const jobs::ReadOption& option : jobs::list_read_options(entry, request)) {
        if (option.key == "conflict_mode") {
          taken = option.value;
        }
      }
      ASSERT_TRUE(taken.has_value());
      // Only whether the value is "overwrite" is checked, not the name of the fallback, since
      // defaults are each tool's own.
      EXPECT_EQ(*taken == "overwrite", c.overwrites) << *taken;
    }
  }
  // If the key were renamed, every tool would be skipped and the test would pass having checked
  // nothing. More than one tool has to have been through the cases.
  EXPECT_GT(tools_with_the_key, 1);
}

}  // namespace
}  // namespace corvanthel::tools
