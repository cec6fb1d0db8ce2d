// What the PDF tool tests share beside their fixtures.
#include "kit/pdf_tool_kit.hpp"

#include <gtest/gtest.h>

#include <regex>


namespace corvanthel::testing {

namespace fs = std::filesystem;

void touch_pdf(const fs::path& path) {
  fs::create_directories(path.parent_path());
  write_file(path, "%PDF-1.4\n");
}

void expect_relative_paths_match(const std::vector<fs::path>& paths, const fs::path& root,
                                 const std::vector<std::string>& patterns) {
  // Stops at the shorter list, so surplus entries on either side go unnoticed here.
  for (std::size_t i = 0; i < patterns.size() && i < paths.size(); ++i) {
    const std::string relative = fs::relative(paths[i], root).string();
    // The pattern must cover the whole relative path: "a\.pdf" does not match "x/a.pdf". A
    // mismatch is reported and the loop goes on.
    EXPECT_TRUE(std::regex_match(relative, std::regex(patterns[i]))) << relative;
  }
}

}  // namespace corvanthel::testing
