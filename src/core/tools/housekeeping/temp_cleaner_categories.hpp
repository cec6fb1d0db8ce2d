// "temp_files_cleaner": the five categories of disposable storage and where their roots lie.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanthel::tools {

struct TempCategoryDefinition {
  std::string_view id;
  std::string_view label;
  std::string_view description;
};

// The catalogue in its fixed order.
const std::vector<TempCategoryDefinition>& temp_cleanup_categories();

// Exact, case-sensitive match of the whole id.
std::optional<TempCategoryDefinition> temp_cleanup_category(std::string_view id);

// The category's roots, computed fresh on each call; empty for any other id.
std::vector<std::filesystem::path> temp_cleanup_category_roots(std::string_view id);

// Appends the path only when it can be stat-ed (links followed).
void push_existing_root(std::vector<std::filesystem::path>& roots,
                        const std::filesystem::path& path);

// Tests: the shared system temporary folder in place of /var/tmp (none restores it).
void set_system_temp_dir(std::optional<std::filesystem::path> folder);

}  // namespace corvanthel::tools
