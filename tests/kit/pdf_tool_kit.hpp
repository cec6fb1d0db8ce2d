// What the PDF tool tests share beside their fixtures: a placeholder PDF and planned outputs
// matched against patterns.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::testing {

// A file holding only a PDF header, its folders made first. Enough for planning, not for a run.
void touch_pdf(const std::filesystem::path& path);

// Each path, relative to `root`, matches the regular expression at its position. The caller
// checks that the counts agree.
void expect_relative_paths_match(const std::vector<std::filesystem::path>& paths,
                                 const std::filesystem::path& root,
                                 const std::vector<std::string>& patterns);

}  // namespace corvanthel::testing
