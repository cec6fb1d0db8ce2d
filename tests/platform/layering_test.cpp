// The core links no toolkit: no GTK, GDK or WebKit header anywhere under src/core. Its includes
// only ever run down the floors of the house.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel {
namespace {

namespace fs = std::filesystem;

// Floor of each folder under src/core, lowest first; "" holds json, text and result. A file may
// include its own folder and any lower floor. Update and tools share a floor and do not include
// each other; both may use bootstrap.
const std::map<std::string, int>& floors() {
  static const std::map<std::string, int> floors = {
      {"", 0},       {"platform", 1},  {"commands", 2}, {"state", 3}, {"runtime", 4},
      {"jobs", 5},   {"bootstrap", 6}, {"update", 7},   {"tools", 7}, {"app", 8},
  };
  return floors;
}

// The folder under src/core a path inside it lives in ("" for the files at the top).
std::string folder_of(const fs::path& relative) {
  return relative.has_parent_path() ? relative.begin()->string() : std::string();
}

// The tools' own folder of a path under src/core/tools: "common", "pdf", ... or "" for the
// tool table at the top of tools/.
std::string tool_folder_of(const fs::path& relative) {
  auto part = relative.begin();
  if (part == relative.end() || *part != "tools" || ++part == relative.end()) {
    return std::string();
  }
  const fs::path rest = *part;
  return std::next(part) == relative.end() ? std::string() : rest.string();
}

template <typename Check>
void for_each_core_line(Check check) {
  const fs::path core = testing::source_dir() / "src" / "core";
  for (const auto& entry : fs::recursive_directory_iterator(core)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      check(fs::relative(entry.path(), core), number, line);
    }
  }
}

TEST(LayeringTest, CoreIncludesNoWindowHeaders) {
  const std::regex forbidden(R"(^\s*#\s*include\s*[<"](gtk|gdk|webkit|webkit2|glib|gio|shell/|page_host/|invoke/|programs/invoke))");
  for_each_core_line([&](const fs::path& file, int number, const std::string& line) {
    EXPECT_FALSE(std::regex_search(line, forbidden))
        << "src/core/" << file.string() << ":" << number << ": " << line;
  });
}

TEST(LayeringTest, CoreIncludesOnlyRunDown) {
  const std::regex core_include(R"re(^\s*#\s*include\s*"core/(.*)")re");
  int includes = 0;
  for_each_core_line([&](const fs::path& file, int number, const std::string& line) {
    std::smatch match;
    if (!std::regex_search(line, match, core_include)) {
      return;
    }
    ++includes;
    const std::string from = folder_of(file);
    const std::string to = folder_of(fs::path(match[1].str()));
    const auto from_floor = floors().find(from);
    const auto to_floor = floors().find(to);
    ASSERT_NE(from_floor, floors().end()) << "src/core/" << file.string() << ": folder '" << from
                                          << "' has no floor in the layering test";
    ASSERT_NE(to_floor, floors().end())
        << "src/core/" << file.string() << ":" << number << ": " << line;
    EXPECT_TRUE(from == to || to_floor->second < from_floor->second)
        << "src/core/" << file.string() << ":" << number << " includes upward: " << line;
  });
  EXPECT_GT(includes, 0) << "no core includes were read";
}

// Inside tools/ a tool folder (pdf, media, links, housekeeping) includes its own folder and
// common/ only; common/ includes no tool folder; the tool table at the top includes them all.
TEST(LayeringTest, ToolFoldersIncludeOnlyCommon) {
  const std::regex tools_include(R"re(^\s*#\s*include\s*"core/(tools/.*)")re");
  const std::set<std::string> kinds = {"common", "pdf", "media", "links", "housekeeping"};
  int includes = 0;
  for_each_core_line([&](const fs::path& file, int number, const std::string& line) {
    std::smatch match;
    if (folder_of(file) != "tools" || !std::regex_search(line, match, tools_include)) {
      return;
    }
    ++includes;
    const std::string from = tool_folder_of(file);
    const std::string to = tool_folder_of(fs::path(match[1].str()));
    if (from.empty()) {
      EXPECT_TRUE(to.empty() || kinds.contains(to))
          << "src/core/" << file.string() << ":" << number << ": " << line;
      return;
    }
    EXPECT_TRUE(kinds.contains(from)) << "src/core/" << file.string() << ": folder '" << from
                                      << "' is not a kind of tool the layering test knows";
    EXPECT_FALSE(to.empty()) << "src/core/" << file.string() << ":" << number
                             << " includes the tool table: " << line;
    EXPECT_TRUE(to == from || to == "common")
        << "src/core/" << file.string() << ":" << number << " includes another tool folder: "
        << line;
  });
  EXPECT_GT(includes, 0) << "no tool includes were read";
}

// A unit is a header with its source ("jobs/job_manager"). Inside a folder the units include
// down only: no unit reaches back to one that includes it, through any number of others.
TEST(LayeringTest, UnitsIncludeEachOtherNever) {
  const std::regex core_include(R"re(^\s*#\s*include\s*"core/(.*)\.hpp")re");
  std::map<std::string, std::set<std::string>> includes;
  for_each_core_line([&](const fs::path& file, int, const std::string& line) {
    const std::string unit = (file.parent_path() / file.stem()).generic_string();
    includes[unit];
    std::smatch match;
    if (std::regex_search(line, match, core_include) && match[1].str() != unit) {
      includes[unit].insert(match[1].str());
    }
  });
  ASSERT_GT(includes.size(), 100U) << "no core files were read";
  const auto reached_from = [&includes](const std::string& start) {
    std::set<std::string> seen;
    std::vector<std::string> next(includes[start].begin(), includes[start].end());
    while (!next.empty()) {
      const std::string unit = next.back();
      next.pop_back();
      if (seen.insert(unit).second) {
        next.insert(next.end(), includes[unit].begin(), includes[unit].end());
      }
    }
    return seen;
  };
  std::map<std::string, std::set<std::string>> reached;
  for (const auto& [unit, _] : includes) {
    reached[unit] = reached_from(unit);
  }
  for (const auto& [unit, from_unit] : reached) {
    for (const std::string& other : from_unit) {
      EXPECT_FALSE(unit < other && reached[other].contains(unit))
          << "src/core/" << unit << " and src/core/" << other
          << " reach each other through their includes";
    }
  }
}

// "pdf_merge" -> "PdfMerge": how a name made from the id is spelt as a type or an enum value.
std::string camel_case(std::string_view id) {
  std::string out;
  bool upper = true;
  for (const char c : id) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// What the core knows of a tool is its entry: outside src/core/tools no line names a tool, in
// a text or in a name made from its id (a flag, a function, a type), nor one of the names its
// entry declares for what is stored and sent: its history kind, its payload key, its commands.
TEST(LayeringTest, ToolIdsAreWrittenOnlyInTheirEntries) {
  std::vector<std::string> names;
  for (const jobs::ToolEntry& entry : tools::tool_table()) {
    names.emplace_back(entry.id);
    names.push_back(camel_case(entry.id));
    if (entry.activity_kind != state::kUnknownActivityKind) {
      names.emplace_back(entry.activity_kind.file_text);
      names.emplace_back(entry.activity_kind.json_name);
    }
    if (!entry.result_key.empty()) {
      names.emplace_back(entry.result_key);
    }
    for (const commands::CommandRow& row : entry.commands) {
      names.emplace_back(row.name);
    }
  }
  ASSERT_FALSE(names.empty()) << "the tool table lists no tools";
  int lines = 0;
  for_each_core_line([&](const fs::path& file, int number, const std::string& line) {
    if (folder_of(file) == "tools") {
      return;
    }
    ++lines;
    for (const std::string& name : names) {
      EXPECT_EQ(line.find(name), std::string::npos)
          << "src/core/" << file.string() << ":" << number << " names a tool: " << line;
    }
  });
  EXPECT_GT(lines, 0) << "no core lines were read";
}

// Includes are spelt from src/, never relative to the including file.
TEST(LayeringTest, CoreIncludesNeverClimbByPath) {
  const std::regex relative(R"re(^\s*#\s*include\s*"(\.\.?/|[^"]*/\.\./))re");
  for_each_core_line([&](const fs::path& file, int number, const std::string& line) {
    EXPECT_FALSE(std::regex_search(line, relative))
        << "src/core/" << file.string() << ":" << number << ": " << line;
  });
}

// A tool goes by its id in file names too: its run in src/core/tools/<kind>/<id>.cpp and its
// tests in tests/tools/<id>_*test.cpp.
TEST(LayeringTest, ToolFilesAreNamedAfterTheirIds) {
  const fs::path source = testing::source_dir();
  std::set<std::string> core_files;
  for (const auto& entry : fs::recursive_directory_iterator(source / "src" / "core" / "tools")) {
    core_files.insert(entry.path().filename().string());
  }
  std::vector<std::string> test_files;
  for (const auto& entry : fs::directory_iterator(source / "tests" / "tools")) {
    test_files.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(tools::tool_table().empty());
  for (const jobs::ToolEntry& entry : tools::tool_table()) {
    const std::string id(entry.id);
    EXPECT_TRUE(core_files.contains(id + ".cpp")) << "no src/core/tools/*/" << id << ".cpp";
    const bool tested = std::ranges::any_of(test_files, [&](const std::string& name) {
      return name.starts_with(id + "_") && name.ends_with("_test.cpp");
    });
    EXPECT_TRUE(tested) << "no tests/tools/" << id << "_*test.cpp";
  }
}

// The stop text is written once, where every floor that notices a stop can reach it.
TEST(LayeringTest, StopTextIsWrittenOnce) {
  const std::string quoted = R"("You stopped this task before it finished.")";
  std::vector<std::string> places;
  for_each_core_line([&](const fs::path& file, int number, const std::string& line) {
    const bool is_comment = line.find_first_not_of(' ') == line.find("//");
    if (!is_comment && line.find(quoted) != std::string::npos) {
      places.push_back(file.generic_string() + ":" + std::to_string(number));
    }
  });
  ASSERT_EQ(places.size(), 1U) << ::testing::PrintToString(places);
  EXPECT_EQ(places.front().substr(0, places.front().find(':')), "runtime/cancel_flag.hpp");
}

}  // namespace
}  // namespace corvanthel
