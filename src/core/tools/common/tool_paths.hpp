// Path rules every file tool shares: display names, parents, names below a picked folder, and
// whether an output would land on its input.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::tools {

// The file name as text (invalid characters replaced); the whole path when it has none.
std::string file_display_name(const std::filesystem::path& path);

// The parent folder, "." when the path has none.
std::filesystem::path parent_or_dot(const std::filesystem::path& path);

// The text of path::parent_path where it is plainly the text before the last "/": a name after
// it and a folder name before it. None where path::parent_path has to decide (no "/", the root,
// doubled or trailing separators).
std::optional<std::string_view> plain_parent_text(std::string_view path_text);

// `file` below `root`, component by component; none when it does not lie under it.
std::optional<std::filesystem::path> relative_below(const std::filesystem::path& file,
                                                    const std::filesystem::path& root);

}  // namespace corvanthel::tools
