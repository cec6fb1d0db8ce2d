// Path rules every file tool shares: display names, parents, names below a picked folder, and
// whether an output would land on its input.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvanthel::tools {

// The file name as text (invalid characters replaced); the whole path when it has none.
std::string file_display_name(const std::filesystem::path& path);

// The parent folder, "." when the path has none.
std::filesystem::path parent_or_dot(const std::filesystem::path& path);

// `file` below `root`, component by component; none when it does not lie under it.
std::optional<std::filesystem::path> relative_below(const std::filesystem::path& file,
                                                    const std::filesystem::path& root);

// The two paths are equal component by component, or name the same existing file (links,
// "a/../a").
bool names_same_file(const std::filesystem::path& output, const std::filesystem::path& input);

}  // namespace corvanthel::tools
