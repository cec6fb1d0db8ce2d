// Version probes and the probe cache.
#include "core/bootstrap/version_probe.hpp"

#include <atomic>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>

#include "core/platform/environment.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/text.hpp"

namespace corvanthel::bootstrap {
namespace {

// Asks helper programs for their version and decides from the replies whether a catalog's helper
// must be downloaded. A setup decision begins with probe_helpers_afresh, which empties one
// process-wide cache and refills it from copies started by name and copies in a bundle folder. A
// probe runs the program with one argument, takes the first version-like word of its output and
// compares it with the catalog's version. helper_needs_download reads the beside-program verdict
// from that cache, so the probes have to run before it, while the system verdict comes in as a
// parameter.
struct ProbeCache {
  std::mutex mutex;
  std::map<std::string, ProbeResult, std::less<>> entries;
};

ProbeCache& probe_cache() {
  static ProbeCache cache;
  return cache;
}

// Standard output of `program arg`, or empty text when it cannot start or outlives the limit.
std::string run_probe(const std::string& program, const std::string& arg,
                      std::chrono::milliseconds time_limit) {
  runtime::HelperCommand command{std::filesystem::path(program)};
  command.args = {arg};
  Result<runtime::HelperCapture> capture = runtime::run_helper_to_end(command, time_limit);
  if (!capture || capture->timed_out) {
    return {};
  }
  return std::move(capture->stdout_text);
}

// The letters n and v count here so that trimming stops at a prefix such as the one in "(v1.2)";
// extract_version then strips them from the front itself.
bool is_version_word_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'n' || c == 'v';
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Unsigned 64-bit decimal: digits with an optional leading "+", no overflow.
std::optional<std::uint64_t> parse_component(std::string_view text) {
  // std::from_chars accepts no plus sign, so one is dropped first; "+7" reads as 7, while "++7"
  // fails the digit check below.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  for (const char c : text) {
    if (!is_ascii_digit(c)) {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number above 64 bits, such as 18446744073709551616, ends here with an error, and
  // compare_version_components then compares that part as text.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Keeps empty parts, so "7..1" gives "7", "" and "1", and even empty text gives one part. Callers
// rely on that when they read element 0 unchecked. The parts are views into the caller's text.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// The code point at `at` of well-formed UTF-8 text, and its length in bytes.
char32_t decode_at(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  // The lead byte's top bits give the length, and each later byte adds six bits: C2 A0 becomes
  // (0x02 << 6) | 0x20 = 0xA0, the no-break space. No bounds are checked, so a cut-off sequence
  // would be read past its end.
  if ((lead >> 5) == 0x6) {
    length = 2;
    return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
  }
  if ((lead >> 4) == 0xE) {
    length = 3;
    return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  }
  length = 4;
  return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
         (byte(3) & 0x3F);
}

// The words are views into the text, which must outlive them. A run of white space gives no empty
// words, because a word is added only when it has at least one byte.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 1;
    const char32_t code_point = decode_at(text, at, length);
    if (text::is_unicode_white_space(code_point)) {
      if (at > start) {
        words.push_back(text.substr(start, at - start));
      }
      start = at + length;
    }
    at += length;
  }
  if (at > start) {
    words.push_back(text.substr(start));
  }
  return words;
}

}  // namespace

void record_probe(std::string_view section, bool accepted, std::string version) {
  ProbeCache& cache = probe_cache();
  std::lock_guard lock(cache.mutex);
  // Reuses the section's entry if there is one and leaves is_current_beside_program as it was, so
  // the two kinds of probe can share an entry.
  ProbeResult& entry = cache.entries[std::string(section)];
  entry.version = std::move(version);
  entry.accepted = accepted;
}

void clear_probe_cache() {
  ProbeCache& cache = probe_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

bool probe_accepted(std::string_view section) {
  ProbeCache& cache = probe_cache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.entries.find(section);
  return it != cache.entries.end() && it->second.accepted.value_or(false);
}

bool probe_current_beside_program(std::string_view section) {
  ProbeCache& cache = probe_cache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.entries.find(section);
  return it != cache.entries.end() && it->second.is_current_beside_program;
}

std::string probe_version(std::string_view section) {
  ProbeCache& cache = probe_cache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.entries.find(section);
  return it == cache.entries.end() ? std::string() : it->second.version;
}

std::string probe_argument(std::string_view helper_name) {
  if (helper_name == "ffmpeg" || helper_name == "ffprobe") {
    return "-version";
  }
  if (helper_name == "pdfcpu") {
    return "version";
  }
  return "--version";
}

void probe_system_helpers(const runtime::Catalog& catalog, std::chrono::milliseconds time_limit) {
  if (platform::force_bundled_tools()) {
    return;
  }
  for (const std::string& section : runtime::list_tool_sections(catalog)) {
    const auto eligible = runtime::catalog_lookup(catalog, section, "system_eligible");
    if (!eligible || !text::ascii_iequals(*eligible, "true")) {
      continue;
    }
    // Drops the section name's five-character prefix, leaving the helper name that is both started
    // and used to pick the argument. A shorter section name would make substr throw.
    const std::string name = section.substr(5);
    const auto wanted = catalog_version(catalog, section);
    if (!wanted) {
      continue;
    }
    const std::string output = run_probe(name, probe_argument(name), time_limit);
    const std::string found = extract_version(output);
    // A program that failed to start or ran too long gives empty output, hence an empty version,
    // which is refused here. The refusal is still recorded, with no version text.
    const bool accepted = system_version_acceptable(found, *wanted);
    record_probe(section, accepted, accepted ? found : std::string());
  }
}

void probe_helpers_beside_program(const runtime::Catalog& catalog,
                                  const std::filesystem::path& bundle_root,
                                  std::chrono::milliseconds time_limit) {
  if (!platform::current_profile().finds_helpers_beside_program) {
    return;
  }
  for (const std::string& section : runtime::list_tool_sections(catalog)) {
    const std::string name = section.substr(5);
    const auto wanted = catalog_version(catalog, section);
    const std::filesystem::path beside = bundle_root / runtime::helper_install_file_name(name);
    if (!wanted || !runtime::is_installed_helper_valid(section, beside)) {
      continue;
    }
    const std::string found = extract_version(run_probe(beside.string(), probe_argument(name),
                                                        time_limit));
    // The comparison answers 0 for empty text, so without the first check a failed probe would
    // count as current. A newer copy counts as current too; only -1, an older one, does not.
    const bool is_current = !found.empty() && compare_version_components(found, *wanted) != -1;
    ProbeCache& cache = probe_cache();
    // The lock is taken only after the helper has ended, so a slow probe does not hold up other
    // users of the cache.
    std::lock_guard lock(cache.mutex);
    cache.entries[section].is_current_beside_program = is_current;
  }
}

void probe_helpers_afresh(const runtime::Catalog& catalog) {
  // Clearing comes first because the probes skip some sections without writing to them; an old
  // verdict for such a section would otherwise survive.
  clear_probe_cache();
  probe_system_helpers(catalog);
  probe_helpers_beside_program(catalog, runtime::default_bundle_root());
}

// For "ffmpeg version n7.1-3", the first word trims away to nothing, "version" loses its v and
// then starts with no digit, and "n7.1-3" becomes "7.1-3", of which the leading digits and dots
// give "7.1". Output without such a word gives empty text.
std::string extract_version(std::string_view output) {
  // split_words decodes without bounds checks, so raw program output has to be made well-formed
  // first. The copy also keeps the word views valid during the loop.
  const std::string valid = text::to_valid_utf8_lossy(output);
  for (std::string_view word : split_words(valid)) {
    while (!word.empty() && !is_version_word_char(word.front())) {
      word.remove_prefix(1);
    }
    while (!word.empty() && !is_version_word_char(word.back())) {
      word.remove_suffix(1);
    }
    while (!word.empty() && (word.front() == 'v' || word.front() == 'n')) {
      word.remove_prefix(1);
    }
    if (word.empty() || !is_ascii_digit(word.front())) {
      continue;
    }
    size_t length = 0;
    while (length < word.size() && (is_ascii_digit(word[length]) || word[length] == '.')) {
      ++length;
    }
    return std::string(word.substr(0, length));
  }
  return {};
}

bool system_version_acceptable(std::string_view found, std::string_view wanted) {
  if (found.empty() || wanted.empty() || found == "development" || wanted == "development") {
    return false;
  }
  const auto found_parts = split_dots(found);
  const auto wanted_parts = split_dots(wanted);
  const auto found_major = parse_component(found_parts[0]);
  const auto wanted_major = parse_component(wanted_parts[0]);
  if (!found_major || !wanted_major || *found_major != *wanted_major) {
    return false;
  }
  if (*found_major == 0) {
    if (found_parts.size() < 2 || wanted_parts.size() < 2) {
      return false;
    }
    const auto found_minor = parse_component(found_parts[1]);
    const auto wanted_minor = parse_component(wanted_parts[1]);
    if (!found_minor || !wanted_minor || *found_minor != *wanted_minor) {
      return false;
    }
  }
  return compare_version_components(found, wanted) != -1;
}

// Returns -1, 0 or 1 from the first part that differs. Numbers compare by value, so 7.10 is above
// 7.9, and missing parts count as 0, so 7.1 equals 7.1.0. Empty text and "development" have no
// order and give 0, which callers testing for -1 take as not older.
int compare_version_components(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a == "development" || b == "development") {
    return 0;
  }
  const auto a_parts = split_dots(a);
  const auto b_parts = split_dots(b);
  const size_t count = std::max(a_parts.size(), b_parts.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string_view left = i < a_parts.size() ? a_parts[i] : std::string_view("0");
    const std::string_view right = i < b_parts.size() ? b_parts[i] : std::string_view("0");
    const auto left_number = parse_component(left);
    const auto right_number = parse_component(right);
    if (left_number && right_number) {
      if (*left_number != *right_number) {
        return *left_number < *right_number ? -1 : 1;
      }
      continue;
    }
    // If either part is no number, both are compared as text, so "1-rc" sorts after "1".
    const int order = left.compare(right);
    if (order != 0) {
      return order < 0 ? -1 : 1;
    }
  }
  return 0;
}

std::optional<std::string> catalog_version(const runtime::Catalog& catalog,
                                           std::string_view section) {
  for (const std::string_view key : {"release_version", "version", "release"}) {
    const auto value = runtime::catalog_lookup(catalog, section, key);
    if (value && !value->empty()) {
      return value;
    }
  }
  return std::nullopt;
}

std::string choose_catalog_text(std::string_view built_in, std::string_view remote,
                                bool remote_usable) {
  // Blank remote text falls back to the built-in catalog even when the caller calls it usable.
  if (remote_usable && !text::is_blank(remote)) {
    return std::string(remote);
  }
  return std::string(built_in);
}

bool helper_needs_download(const std::filesystem::path& tools_dir,
                           const runtime::Catalog& catalog, const runtime::Catalog& installed,
                           std::string_view section, bool system_accepted) {
  const auto platform_path = runtime::catalog_platform_path(catalog, section);
  if (!platform_path || text::ascii_iequals(*platform_path, "false") || system_accepted ||
      probe_current_beside_program(section)) {
    return false;
  }
  const auto destination = runtime::helper_install_destination(tools_dir, section);
  if (!destination) {
    return false;
  }
  // The file is checked before any version, so a missing or invalid helper is fetched even when
  // the catalog names no version for it.
  if (!runtime::is_installed_helper_valid(section, *destination)) {
    return true;
  }
  const auto wanted = catalog_version(catalog, section);
  if (!wanted) {
    return false;
  }
  const auto recorded = runtime::catalog_lookup(installed, section, "version");
  // A valid file without a recorded version cannot be compared, so it is fetched again.
  if (!recorded || recorded->empty()) {
    return true;
  }
  // Recorded 7.0 against wanted 7.1 gives -1 and a download; recorded 7.2 is kept.
  return compare_version_components(*recorded, *wanted) == -1;
}

}  // namespace corvanthel::bootstrap
