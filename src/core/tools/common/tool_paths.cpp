// Path rules every file tool shares.
#include "core/tools/common/tool_paths.hpp"

#include "core/platform/file_status.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

std::string file_display_name(const fs::path& path) {
  // filename() is empty for "/" and "a/", and an empty label would tell the user nothing.
  const fs::path name = path.filename();
  return text::path_to_text(name.empty() ? path : name);
}

fs::path parent_or_dot(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::optional<std::string_view> plain_parent_text(std::string_view path_text) {
  const size_t slash = path_text.rfind('/');
  // For "a/b" the slash is at 1 and "a" comes back; "/a", "a/" and "a//b" answer none. The view
  // points into `path_text` and lives no longer than that text.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path_text.size() ||
      path_text[slash - 1] == '/') {
    return std::nullopt;
  }
  return path_text.substr(0, slash);
}

std::optional<fs::path> relative_below(const fs::path& file, const fs::path& root) {
  auto file_it = file.begin();
  for (const auto& part : root) {
    // Empty components, as a trailing separator leaves, are passed over on both sides, so root
    // "a/b/" matches "a/b/c" and gives "c".
    if (part.empty()) {
      continue;
    }
    while (file_it != file.end() && file_it->empty()) {
      ++file_it;
    }
    if (file_it == file.end() || *file_it != part) {
      return std::nullopt;
    }
    ++file_it;
  }
  fs::path rest;
  for (; file_it != file.end(); ++file_it) {
    if (!file_it->empty()) {
      rest /= *file_it;
    }
  }
  // Equal paths leave nothing, and a root is not below itself.
  if (rest.empty()) {
    return std::nullopt;
  }
  return rest;
}

}  // namespace corvanthel::tools
