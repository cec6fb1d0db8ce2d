// Protected paths: the root forms, the system prefixes (the Windows ones kept as data) and the
// Linux system tree.
#include "core/platform/protected_paths.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "core/platform/file_actions.hpp"
#include "core/text.hpp"

namespace corvanthel::platform {
namespace {

constexpr std::array<std::string_view, 3> kExactTexts = {"/", "C:", "C:/"};

constexpr std::array<std::string_view, 18> kPrefixes = {
    "/System", "/usr", "/bin", "/sbin", "/etc", "/var/lib", "C:/Windows/System32",
    "C:/Program Files", "C:/Program Files (x86)",
    // The rest of the Linux system tree; /var is below, with its exception.
    "/boot", "/dev", "/lib", "/opt", "/proc", "/root", "/run", "/srv", "/sys"};

// /var protects everything below it except /var/tmp and what lies under it.
bool is_protected_var(std::string_view text) {
  if (!text::starts_with(text, "/var")) {
    return false;
  }
  return !(text == "/var/tmp" || text::starts_with(text, "/var/tmp/"));
}

std::mutex extra_mutex;
std::vector<std::string> extra_prefixes;

bool has_extra_prefix(std::string_view text) {
  const std::lock_guard lock(extra_mutex);
  return std::any_of(extra_prefixes.begin(), extra_prefixes.end(),
                     [&](const std::string& prefix) { return text::starts_with(text, prefix); });
}

}  // namespace

bool is_protected_path(const std::filesystem::path& path) {
  const std::string normalised = text::replace_all(text::path_to_text(path), "\\", "/");
  if (normalised.empty()) {
    return false;
  }
  if (normalised.size() <= 3) {
    return std::find(kExactTexts.begin(), kExactTexts.end(), normalised) != kExactTexts.end();
  }
  for (std::string_view prefix : kPrefixes) {
    if (text::starts_with(normalised, prefix)) {
      return true;
    }
  }
  return is_protected_var(normalised) || has_extra_prefix(normalised);
}

bool is_protected_location(const std::filesystem::path& path) {
  if (is_protected_path(path)) {
    return true;
  }
  const auto canonical = canonical_path(path);
  if (!canonical || *canonical == path) {
    return false;
  }
  return is_protected_path(*canonical);
}

void set_extra_protected_prefixes(std::vector<std::string> prefixes) {
  const std::lock_guard lock(extra_mutex);
  extra_prefixes = std::move(prefixes);
}

}  // namespace corvanthel::platform
