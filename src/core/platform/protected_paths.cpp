// Protected paths: the root forms, the system prefixes (the Windows ones kept as data) and the
// Linux system tree.
#include "core/platform/protected_paths.hpp"

#include <algorithm>
#include <array>
#include <atomic>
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
std::atomic<bool> has_extra_prefixes{false};

bool has_extra_prefix(std::string_view text) {
  if (!has_extra_prefixes.load(std::memory_order_acquire)) {
    return false;
  }
  const std::lock_guard lock(extra_mutex);
  return std::any_of(extra_prefixes.begin(), extra_prefixes.end(),
                     [&](const std::string& prefix) { return text::starts_with(text, prefix); });
}

// The test on the text with backslashes already read as "/".
bool is_protected_text(std::string_view normalised) {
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

bool has_backslash(std::string_view text) { return text.find('\\') != std::string_view::npos; }

// The built-in texts, from their first two bytes: "/" then one of these, or "C".
constexpr std::string_view kPrefixSecondBytes = "Subsevdlopr\\";

// No built-in text can match: four bytes or more that begin "/" and a second byte no built-in
// prefix has. What follows cannot change that, valid or not.
bool cannot_be_built_in(std::string_view native) {
  return native.size() > 3 && native[0] == '/' &&
         kPrefixSecondBytes.find(native[1]) == std::string_view::npos;
}

}  // namespace

bool is_protected_native(std::string_view native) {
  // Most paths a scan meets are ruled out by their first two bytes.
  if (cannot_be_built_in(native) && !has_extra_prefixes.load(std::memory_order_acquire)) {
    return false;
  }
  // Valid text without backslashes reads the same after the conversion: no copy needed.
  if (!has_backslash(native) && text::is_valid_utf8(native)) {
    return is_protected_text(native);
  }
  return is_protected_text(text::replace_all(text::to_valid_utf8_lossy(native), "\\", "/"));
}

bool is_protected_path(const std::filesystem::path& path) {
  return is_protected_native(path.native());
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
  has_extra_prefixes.store(!extra_prefixes.empty(), std::memory_order_release);
}

}  // namespace corvanthel::platform
