// The duplicate finder's option reader: defaults, each refusal in its order, the extension
// list and the strict plan.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/platform/protected_paths.hpp"
#include "core/tools/housekeeping/duplicate_file_finder_options.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Builds job requests by hand and checks what the option reader makes of them: a filled
// DuplicateFinderOptions or an error text compared word for word. request_with is the way into the
// reader for the first two tests, while the extension test calls parse_custom_extensions directly.
// Where a request holds two bad options, the expected text pins which check comes first. The
// refusal test also sets extra protected prefixes through a free function, so it has to put them
// back to empty at its end.
jobs::JobRequest request_with(std::vector<fs::path> inputs,
                              std::map<std::string, std::string> options) {
  jobs::JobRequest request;
  request.tool_id = "duplicate_file_finder";
  request.inputs = std::move(inputs);
  request.options = std::move(options);
  return request;
}

TEST(DuplicateFinderOptionsTest, DefaultsAndAcceptedValues) {
  testing::TempDir dir;
  // The key "other" means nothing to the reader and does not refuse the request. The folders a and
  // b are not created either, so a folder that does not exist passes this stage.
  const Result<DuplicateFinderOptions> defaults =
      read_duplicate_finder_options(request_with({dir / "a", dir / "b"}, {{"other", "x"}}));
  ASSERT_TRUE(defaults) << defaults.error();
  EXPECT_EQ(defaults->folders, (std::vector<fs::path>{dir / "a", dir / "b"}));
  EXPECT_EQ(defaults->compare_method, DuplicateCompareMethod::content_hash);
  EXPECT_EQ(defaults->file_scope, DuplicateFileScope::all);
  EXPECT_EQ(defaults->action, DuplicateAction::report);
  EXPECT_FALSE(defaults->move_folder);
  EXPECT_FALSE(defaults->includes_empty_files);
  EXPECT_TRUE(defaults->plan.empty());

  // Custom scope with the text "." is accepted: the dot is stripped, but the entry still counts,
  // leaving a list of one empty extension. A text of separators alone has no entry at all and is
  // refused in the next test.
  const Result<DuplicateFinderOptions> chosen = read_duplicate_finder_options(request_with(
      {dir.path()}, {{"compare_method", "size"},
                     {"file_scope", "custom"},
                     {"custom_extensions", "."},
                     {"action", "delete"},
                     {"move_folder", "  " + (dir / "missing").string() + " "},
                     {"include_empty_files", "true"},
                     {"apply_plan_json",
                      R"( [{"keeper":"/k","size_bytes":3,"targets":["/t1","/t2"]}] )"}}));
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->compare_method, DuplicateCompareMethod::size);
  EXPECT_EQ(chosen->custom_extensions, std::vector<std::string>{""});
  EXPECT_EQ(chosen->action, DuplicateAction::delete_copies);
  // The two blanks before the path and the one after it are trimmed. The folder does not exist,
  // which is accepted while the action is delete; the refusals about the folder below are all made
  // with the action move.
  EXPECT_EQ(chosen->move_folder, dir / "missing");
  EXPECT_TRUE(chosen->includes_empty_files);
  // The blanks around the array and the additional key size_bytes are both tolerated, although the
  // plan reader is strict about repeated keys and wrong types.
  ASSERT_EQ(chosen->plan.size(), 1U);
  EXPECT_EQ(chosen->plan[0].keeper, "/k");
  EXPECT_EQ(chosen->plan[0].targets, (std::vector<std::string>{"/t1", "/t2"}));

  // An empty array and blank text both mean that there is no plan, and neither counts as malformed
  // JSON.
  for (const char* blank : {"[]", "   "}) {
    SCOPED_TRACE(blank);
    const auto options =
        read_duplicate_finder_options(request_with({dir.path()}, {{"apply_plan_json", blank}}));
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->plan.empty());
  }
}

TEST(DuplicateFinderOptionsTest, RefusalsInTheirOrder) {
  testing::TempDir dir;
  testing::write_file(dir / "file.txt", "x");
  fs::create_directories(dir / "system-like");
  // The folder is created first, so that moving into it can fail for being protected and not for
  // being absent. The prefix has to be in place before the loop reads that case.
  platform::set_extra_protected_prefixes({(dir / "system-like").string()});
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> options;
    std::string expected;
  };
  // An existing folder gets these cases past the folder check, so the refusal comes from the
  // option under test.
  const std::vector<fs::path> one = {dir.path()};
  // Groups, lines and columns are counted from 1. In the repeated key case the first keeper and
  // its value fill columns 3 to 15, the comma is column 16 and the second key opens at column 17.
  // In "[] []" the stray bracket is at column 4. The option names are matched exactly: a capital
  // or a leading blank makes them unknown.
  const Case cases[] = {
      {"no folder, even with a plan", {}, {{"apply_plan_json", "[]"}},
       "Choose at least one folder to scan."},
      {"method with a capital", one, {{"compare_method", "Content_hash"}},
       "Unknown comparison method 'Content_hash'."},
      {"method with a space, before a bad action", one,
       {{"compare_method", " name"}, {"action", "shred"}}, "Unknown comparison method ' name'."},
      {"scope", one, {{"file_scope", "Images"}}, "Unknown file scope 'Images'."},
      {"custom without extensions", one, {{"file_scope", "custom"}, {"custom_extensions", ","}},
       "Enter at least one file extension."},
      {"custom with separators only", one,
       {{"file_scope", "custom"}, {"custom_extensions", " ; "}},
       "Enter at least one file extension."},
      {"custom absent", one, {{"file_scope", "custom"}}, "Enter at least one file extension."},
      {"action", one, {{"action", "Delete"}}, "Unknown duplicate action 'Delete'."},
      {"move without a folder", one, {{"action", "move"}, {"move_folder", "   "}},
       "Choose a folder to move duplicates into."},
      {"move into a file", one, {{"action", "move"}, {"move_folder", (dir / "file.txt").string()}},
       "The move destination folder does not exist."},
      {"move into a protected folder", one,
       {{"action", "move"}, {"move_folder", (dir / "system-like").string()}},
       "The move destination folder is protected."},
      {"plan group without targets", one, {{"apply_plan_json", R"([{"keeper":"/a"}])"}},
       "Invalid cleanup plan: group 1 has no \"targets\""},
      {"plan group without keeper", one, {{"apply_plan_json", R"([{"targets":[]}])"}},
       "Invalid cleanup plan: group 1 has no \"keeper\""},
      {"plan keeper repeated", one,
       {{"apply_plan_json", R"([{"keeper":"/a","keeper":"/b","targets":[]}])"}},
       "Invalid cleanup plan: repeated key \"keeper\" at line 1, column 17"},
      {"plan keeper not a string", one,
       {{"apply_plan_json", R"([{"keeper":1,"targets":[]}])"}},
       "Invalid cleanup plan: group 1 has a \"keeper\" that is not a string"},
      {"plan targets not a list", one,
       {{"apply_plan_json", R"([{"keeper":"/a","targets":"/b"}])"}},
       "Invalid cleanup plan: group 1 has \"targets\" that are not a list"},
      {"plan target not a string", one,
       {{"apply_plan_json", R"([{"keeper":"/a","targets":["/b",2]}])"}},
       "Invalid cleanup plan: group 1 has a target that is not a string"},
      {"plan element not an object", one, {{"apply_plan_json", R"([[]])"}},
       "Invalid cleanup plan: group 1 is not an object"},
      {"plan not an array", one, {{"apply_plan_json", R"({"keeper":"/a"})"}},
       "Invalid cleanup plan: the plan is not a JSON array"},
      {"text after the plan", one, {{"apply_plan_json", "[] []"}},
       "Invalid cleanup plan: unexpected text after the value at line 1, column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = read_duplicate_finder_options(request_with(c.inputs, c.options));
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), c.expected);
  }
  // Cleared so that later tests in the same process do not inherit the protected prefix.
  platform::set_extra_protected_prefixes({});
}

TEST(DuplicateFinderOptionsTest, CustomExtensionList) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Commas, semicolons and blanks separate entries, but a tab does not, so "a\tb" stays one
  // extension. All leading dots go, as "..jpg" gives "jpg" and "..." gives an empty entry. Repeats
  // are kept: three spellings of jpg give three entries. Lower case is applied to ASCII letters
  // alone, so in the last case XT becomes xt while the two bytes before it stay as they are.
  const Case cases[] = {
      {"JPG; .Png, raw", {"jpg", "png", "raw"}},
      {"..jpg .jpg jpg", {"jpg", "jpg", "jpg"}},
      {"...", {""}},
      {"a\tb", {"a\tb"}},
      {"", {}},
      {"\xC3\x89XT", {"\xC3\x89xt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_custom_extensions(c.text), c.expected);
  }
}

}  // namespace
}  // namespace corvanthel::tools
