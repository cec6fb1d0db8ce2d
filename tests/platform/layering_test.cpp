// The core links no toolkit: no GTK, GDK or WebKit header anywhere under src/core.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "kit/test_kit.hpp"

namespace corvanthel {
namespace {

TEST(LayeringTest, CoreIncludesNoWindowHeaders) {
  const std::regex forbidden(R"(^\s*#\s*include\s*[<"](gtk|gdk|webkit|webkit2|glib|gio|shell/|tools/invoke))");
  const auto core = testing::source_dir() / "src" / "core";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(core)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      EXPECT_FALSE(std::regex_search(line, forbidden)) << entry.path() << ":" << number << ": " << line;
    }
  }
}

}  // namespace
}  // namespace corvanthel
