// The page host links no toolkit: no GTK, GDK, WebKit or GIO header anywhere under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "kit/test_kit.hpp"

namespace corvanthel {
namespace {

TEST(PageHostLayering, IncludesNoWindowHeaders) {
  const std::regex forbidden(R"(^\s*#\s*include\s*[<"](gtk|gdk|webkit|webkit2|gio|shell/))");
  const auto folder = testing::source_dir() / "src" / "page_host";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      EXPECT_FALSE(std::regex_search(line, forbidden)) << entry.path() << ":" << number << ": " << line;
    }
  }
  EXPECT_GT(files, 5);
}

}  // namespace
}  // namespace corvanthel
