// Output destination rules shared by the tools.
#include "core/runtime/output_rules.hpp"

#include <cstdio>
#include <system_error>
#include <utility>

#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/text.hpp"

namespace corvanthel::runtime {
namespace {

namespace fs = std::filesystem;

// Both slash kinds count on every platform here, so "a\b" and "a/b" split into the same
// components.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// The components of a path text in turn: runs of separators split them and count for nothing.
class Components {
 public:
  // Holds a view, so the caller's text must outlive this object and the parts it hands out.
  explicit Components(std::string_view text) : text_(text) {}

  // The next component; false once there is none.
  bool next(std::string_view& part) {
    while (at_ < text_.size() && is_separator(text_[at_])) {
      ++at_;
    }
    // Reached after skipping separators, so a trailing "/" yields no empty last component: "a/b/"
    // gives "a", "b", then false.
    if (at_ == text_.size()) {
      return false;
    }
    const size_t start = at_;
    while (at_ < text_.size() && !is_separator(text_[at_])) {
      ++at_;
    }
    part = text_.substr(start, at_ - start);
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

bool is_rooted(std::string_view text) { return !text.empty() && is_separator(text.front()); }

// A text that is its own key: "/" alone, or components joined by single "/".
bool is_own_key(std::string_view text) {
  if (text.empty() || text == "/") {
    return true;
  }
  return text.back() != '/' && text.find('\\') == std::string_view::npos &&
         text.find("//") == std::string_view::npos;
}

}  // namespace

std::string output_timestamp_text_from_seconds(std::int64_t seconds) {
  // Times before 1970 become the epoch. Integer division rounds toward zero, so a negative value
  // would break the day and remainder arithmetic below.
  if (seconds < 0) {
    seconds = 0;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  std::int64_t days = seconds / 86400;
  const std::int64_t day_seconds = seconds % 86400;
  // Moves day 0 to 0000-03-01. With years starting in March, the leap day is the last day of a
  // year and needs no special case in the month arithmetic.
  days += 719468;
  // The Gregorian calendar repeats every 400 years, which is 146097 days. For 1970-01-01 the
  // shifted count is 719468, so the era is 4 and the day of the era 135080.
  const std::int64_t era = days / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing by 365. For day 135080 that is (135080 - 92 + 3 - 0) /
  // 365 = 369, so the March-based year is 1600 + 369 = 1969.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t year = year_of_era + era * 400;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and 153 is the length of five months in a row from March. Day
  // 306 of the year gives (1530 + 2) / 153 = 10, which is January, and the day formula then gives
  // 1.
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February close the March-based year, so the civil year is one later: 1969 becomes
  // 1970 for the epoch.
  if (month <= 2) {
    ++year;
  }
  char buffer[96];
  // Zero padding gives every field a fixed width, so stamps of four-digit years sort as text in
  // time order. Second 0 gives "19700101000000".
  std::snprintf(buffer, sizeof buffer, "%04lld%02lld%02lld%02lld%02lld%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(day_seconds / 3600),
                static_cast<long long>(day_seconds % 3600 / 60),
                static_cast<long long>(day_seconds % 60));
  return buffer;
}

std::string output_timestamp_text(std::chrono::system_clock::time_point now) {
  // Cuts the fraction of a second off, so two calls within one second give the same stamp. Names
  // made from it then differ by their counter. No time zone is applied.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return output_timestamp_text_from_seconds(static_cast<std::int64_t>(seconds));
}

std::string output_timestamp_text() { return output_timestamp_text(std::chrono::system_clock::now()); }

Result<void> check_file_name_part(std::string_view value) {
  // "." and ".." name folders, "/" would start another path component, and a NUL would end the
  // name early in system calls. An empty part and a backslash pass.
  const bool leaves_folder = value == "." || value == ".." ||
                             value.find('/') != std::string_view::npos ||
                             value.find('\0') != std::string_view::npos;
  if (leaves_folder) {
    return make_error("'" + text::to_valid_utf8_lossy(value) + "' cannot be used in a file name.");
  }
  return ok_result();
}

std::string clean_unique_marker(std::string_view marker) {
  std::string cleaned;
  // Trimming comes first, so spaces at the ends do not turn into dashes. Inner spaces do, and
  // other characters such as dots and slashes drop out: " a b/c. " becomes "a-bc". The result can
  // be empty, which callers take as no marker.
  for (char c : text::trim(marker)) {
    const bool is_ascii_alnum =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (is_ascii_alnum || c == '-' || c == '_') {
      cleaned += c;
    } else if (c == ' ') {
      cleaned += '-';
    }
  }
  return cleaned;
}

// Builds the name without looking at the disk. "out/report.pdf" with marker "a", stamp S and
// counter 0 gives "out/report-a-S.pdf".
fs::path unique_name_candidate(const fs::path& wanted, std::string_view timestamp,
                               std::string_view cleaned_marker, std::uint64_t counter) {
  // The name's own bytes: a lossy stem would name another file.
  std::string stem = wanted.stem().string();
  if (stem.empty()) {
    stem = "output";
  }
  std::string extension = wanted.extension().string();
  if (!extension.empty() && extension.front() == '.') {
    extension.erase(0, 1);
  }
  // Covers a name without an extension and one ending in a bare dot. Both get "pdf", so the
  // candidate's extension can differ from the wanted name's.
  if (extension.empty()) {
    extension = "pdf";
  }
  std::string suffix = cleaned_marker.empty()
                           ? "-" + std::string(timestamp)
                           : "-" + std::string(cleaned_marker) + "-" + std::string(timestamp);
  // Counter 0 carries no number and counter 1 gives "-2", so "-1" is not produced.
  // next_unique_name reverses this mapping and has to change along with it.
  if (counter != 0) {
    suffix += "-" + std::to_string(counter + 1);
  }
  return wanted.parent_path() / (stem + suffix + "." + extension);
}

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// `text` ends with "-" + `tail`; `text` loses both.
bool drop_dash_tail(std::string_view& text, std::string_view tail) {
  // The size test keeps the index below from wrapping around when the text is no longer than the
  // tail. "report-a" with tail "a" becomes "report"; "reporta" stays as it is.
  if (text.size() <= tail.size() || !text.ends_with(tail) ||
      text[text.size() - tail.size() - 1] != '-') {
    return false;
  }
  text.remove_suffix(tail.size() + 1);
  return true;
}

// The last "-"-separated part of `text`, when it is all digits.
std::string_view last_digit_part(std::string_view text) {
  // "report-12" gives "12"; "report-1b" and a plain "12" without a dash give an empty view. The
  // result points into `text`, which must stay alive.
  const std::size_t dash = text.rfind('-');
  if (dash == std::string_view::npos) {
    return {};
  }
  const std::string_view part = text.substr(dash + 1);
  return is_digits(part) ? part : std::string_view();
}

// Four digits for the year and two for each of the other five fields. This has to match the format
// in output_timestamp_text_from_seconds, or next_unique_name no longer recognises stamped names.
constexpr std::size_t kTimestampDigits = 14;

}  // namespace

// Reads the stamp and counter back out of a name that turned out to be taken and moves on by one,
// instead of stacking a second stamp on it. With no marker, "report-20240102030405-3.pdf" gives
// "report-20240102030405-4.pdf".
fs::path next_unique_name(const fs::path& taken, std::string_view timestamp,
                          std::string_view marker) {
  const std::string cleaned = clean_unique_marker(marker);
  // Must stay a named string: the views taken below all point into it.
  const std::string stem_text = taken.stem().string();
  std::string_view stem = stem_text;
  std::uint64_t counter = 0;
  std::string_view stamp = last_digit_part(stem);
  if (!stamp.empty() && stamp.size() != kTimestampDigits) {
    // "-{n}" after a time stamp: candidate n - 1.
    std::string_view before = stem;
    drop_dash_tail(before, stamp);
    const std::string_view earlier = last_digit_part(before);
    // Fewer than 19 digits always fit in 64 bits, so stoull cannot throw for range. For "-3" the
    // counter becomes 2, the one that unique_name_candidate printed as "-3".
    if (earlier.size() == kTimestampDigits && stamp.size() < 19) {
      counter = std::stoull(std::string(stamp)) - 1;
      stem = before;
      stamp = earlier;
    } else {
      // Digits without a stamp before them belong to the name itself, as in "report-7", so the
      // search for a stamp ends here.
      stamp = {};
    }
  }
  if (stamp.size() == kTimestampDigits) {
    std::string_view base = stem;
    drop_dash_tail(base, stamp);
    // A given marker must stand right before the stamp and is taken off, since the candidate adds
    // it again. If it is not there, the name was not built with this marker and counts as a plain
    // name below.
    if (cleaned.empty() || drop_dash_tail(base, cleaned)) {
      const fs::path wanted =
          taken.parent_path() / (std::string(base) + taken.extension().string());
      return unique_name_candidate(wanted, stamp, cleaned, counter + 1);
    }
  }
  // The whole taken stem is kept and gets the caller's own stamp: "report-7.pdf" becomes
  // "report-7-S.pdf", S being `timestamp`.
  return unique_name_candidate(taken, timestamp, cleaned, 0);
}

// Reaches the counters PlannedOutputs and ExistingNames keep for the searches of one plan.
struct UniqueNameCounters {
  // Hands out a writable reference from a const plan, so a search can move its starting point on
  // without counting as a change to the planned paths.
  static std::unordered_map<std::string, std::uint64_t>& of(const PlannedOutputs& planned) {
    return planned.next_counters_;
  }
  static std::unordered_map<std::string, std::uint64_t>& of(ExistingNames& existing) {
    return existing.next_counters_;
  }
};

namespace {

// The flag is read once per this many candidates, not before the first batch: a search that
// ends at once never stops the finishing steps of a tool.
constexpr std::uint64_t kCandidatesPerCancelCheck = 256;

// The searched name: candidates differ only by their counter.
std::string counter_key(const fs::path& wanted, std::string_view timestamp,
                        std::string_view cleaned_marker) {
  // Goes through output_path_key, so two spellings of one path share a counter. The NULs keep
  // neighbouring fields apart, so stamp "1" with marker "23" differs from stamp "12" with marker
  // "3".
  std::string key = output_path_key(wanted);
  key += '\0';
  key += timestamp;
  key += '\0';
  key += cleaned_marker;
  return key;
}

// `counters`, when given, holds where each name's search starts: at its last answer, which the
// caller may or may not have claimed since; every candidate before it was taken.
template <typename IsHeld, typename IsOnDisk>
Result<fs::path> search_free_candidate(const fs::path& wanted, std::string_view timestamp,
                                       std::string_view marker, const IsHeld& is_held,
                                       const IsOnDisk& is_on_disk,
                                       std::unordered_map<std::string, std::uint64_t>* counters,
                                       const CancelFlag* cancel) {
  const std::string cleaned = clean_unique_marker(marker);
  std::uint64_t* next = nullptr;
  if (counters != nullptr) {
    // A name searched for the first time gets a new entry with 0. The address stays valid when the
    // map grows, because unordered_map does not move its elements.
    next = &(*counters)[counter_key(wanted, timestamp, cleaned)];
  }
  const std::uint64_t first = next != nullptr ? *next : 0;
  // Without a flag from the caller, the current job's flag is used. That one may be null as well,
  // in which case the search runs to its limit.
  if (cancel == nullptr) {
    cancel = current_job_cancel_flag();
  }
  for (std::uint64_t tried = 0; tried < kMaxUniqueNameCandidates; ++tried) {
    if (tried != 0 && tried % kCandidatesPerCancelCheck == 0 && cancel != nullptr &&
        cancel->is_cancelled()) {
      return make_error(kTaskStoppedText);
    }
    const std::uint64_t counter = first + tried;
    fs::path candidate = unique_name_candidate(wanted, timestamp, cleaned, counter);
    // The held names are asked first, so a name already held costs no look at the disk.
    if (!is_held(candidate) && !is_on_disk(candidate)) {
      // Stores the answer itself, not the one after it. If candidates 0 to 2 were taken and 3 is
      // free, the next search starts at 3 and moves on to 4 only if 3 has been claimed by then.
      if (next != nullptr) {
        *next = counter;
      }
      return candidate;
    }
  }
  // A failed search records its whole range as taken, so a repeat for the same name goes on after
  // it instead of trying the same candidates again.
  if (next != nullptr) {
    *next = first + kMaxUniqueNameCandidates;
  }
  return make_error("Could not find a free name for '" + text::path_to_text(wanted) + "' after " +
                    std::to_string(kMaxUniqueNameCandidates) + " tries.");
}

template <typename IsOnDisk>
Result<fs::path> search_unique_output_path(const fs::path& wanted, const PlannedOutputs& planned,
                                           std::string_view timestamp, std::string_view marker,
                                           const IsOnDisk& is_on_disk, const CancelFlag* cancel) {
  // The wanted name is kept unchanged while neither the plan nor the disk has it; stamp and marker
  // appear only on a clash.
  if (!planned.contains(wanted) && !is_on_disk(wanted)) {
    return wanted;
  }
  const auto is_planned = [&planned](const fs::path& path) { return planned.contains(path); };
  return search_free_candidate(wanted, timestamp, marker, is_planned, is_on_disk,
                               &UniqueNameCounters::of(planned), cancel);
}

bool is_on_disk(const fs::path& path) { return platform::path_is_taken(path); }

fs::path path_or_throw(Result<fs::path> found) {
  if (!found) {
    // Compared before take_error moves the error out below. The exception carries the answer, so a
    // catcher can tell a stopped job from a search that found no free name.
    const bool is_stopped = found.error() == kTaskStoppedText;
    throw UniqueNameSearchError(std::move(found).take_error().text, is_stopped);
  }
  return std::move(found).value();
}

}  // namespace

// Answers from a listing of the parent folder, read on the first question about that folder and
// kept in folders_. A file that appears later is not seen through a kept listing, so names claimed
// since then must be tracked by the caller, as PlannedOutputs does.
bool ExistingNames::is_taken(const fs::path& path) {
  // Split on the text itself: a plan asks this once per name, and path objects would allocate.
  const std::string& text = path.native();
  // A plan asks about the same output twice in a row (whether it names its input, then whether
  // it is free); a listing's answer for it stands.
  if (is_last_listed_ && text == last_listed_path_) {
    return last_listed_answer_;
  }
  // Cleared until path and answer are both stored at the end, so the shortcut above cannot pair a
  // path with another path's answer.
  is_last_listed_ = false;
  const size_t slash = text.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  // These texts name a folder itself rather than an entry to look up in a listing, so the disk is
  // asked directly. "out/" arrives here with an empty name.
  if (name.empty() || name == "." || name == "..") {
    return platform::path_is_taken(path);
  }
  // "a.pdf" belongs to ".", "/a.pdf" to "/" and "/x/a.pdf" to "/x". The folder text is used as
  // spelled, so another spelling of the same folder gets its own listing.
  const std::string_view folder = slash == std::string::npos ? std::string_view(".")
                                  : slash == 0               ? std::string_view("/")
                                                             : std::string_view(text).substr(0, slash);
  // Names asked in a row mostly share a folder, and for them the map lookup is skipped.
  // last_names_ points into folders_, so that entry has to stay in place while it is set.
  if (last_names_ == nullptr || folder != last_folder_) {
    last_folder_.assign(folder);
    auto found = folders_.find(last_folder_);
    if (found == folders_.end()) {
      found = folders_.emplace(last_folder_, platform::exact_folder_names(last_folder_)).first;
    }
    last_names_ = &found->second;
  }
  // A folder without a listing is remembered as such, and each question about it goes to the disk.
  // Those answers are not kept for the shortcut.
  if (!*last_names_) {
    return platform::path_is_taken(path);
  }
  // Copies into a member string so its storage is reused from one lookup to the next.
  name_.assign(name);
  last_listed_answer_ = (*last_names_)->contains(name_);
  last_listed_path_.assign(text);
  is_last_listed_ = true;
  return last_listed_answer_;
}

Result<fs::path> find_unique_output_path(const fs::path& wanted, const PlannedOutputs& planned,
                                         std::string_view timestamp, std::string_view marker,
                                         ExistingNames* existing, const CancelFlag* cancel) {
  if (existing == nullptr) {
    return search_unique_output_path(wanted, planned, timestamp, marker, is_on_disk, cancel);
  }
  return search_unique_output_path(
      wanted, planned, timestamp, marker,
      [existing](const fs::path& path) { return existing->is_taken(path); }, cancel);
}

// Unlike find_unique_output_path, this does not offer the wanted name itself: the first answer
// possible is the stamped candidate with counter 0.
Result<fs::path> find_free_candidate(const fs::path& wanted, std::string_view timestamp,
                                     std::string_view marker,
                                     const std::function<bool(const fs::path&)>& is_held,
                                     ExistingNames* existing, const CancelFlag* cancel) {
  if (existing == nullptr) {
    // No counters are kept without an ExistingNames, so each such search starts again at counter
    // 0.
    return search_free_candidate(wanted, timestamp, marker, is_held, is_on_disk, nullptr, cancel);
  }
  return search_free_candidate(
      wanted, timestamp, marker, is_held,
      [existing](const fs::path& path) { return existing->is_taken(path); },
      &UniqueNameCounters::of(*existing), cancel);
}

fs::path make_unique_output_path(fs::path wanted, const PlannedOutputs& planned,
                                 std::string_view timestamp, std::string_view marker) {
  return path_or_throw(find_unique_output_path(wanted, planned, timestamp, marker));
}

fs::path make_unique_output_path(fs::path wanted, const PlannedOutputs& planned,
                                 std::string_view timestamp, std::string_view marker,
                                 ExistingNames& existing) {
  return path_or_throw(find_unique_output_path(wanted, planned, timestamp, marker, &existing));
}

fs::path first_free_candidate(const fs::path& wanted, std::string_view timestamp,
                              std::string_view marker,
                              const std::function<bool(const fs::path&)>& is_held) {
  return path_or_throw(find_free_candidate(wanted, timestamp, marker, is_held));
}

fs::path first_free_candidate(const fs::path& wanted, std::string_view timestamp,
                              std::string_view marker,
                              const std::function<bool(const fs::path&)>& is_held,
                              ExistingNames& existing) {
  return path_or_throw(find_free_candidate(wanted, timestamp, marker, is_held, &existing));
}

// Normalises the spelling alone: "a//b/" and "a\b" both become "a/b", and "///" becomes "/".
// Links, "." and ".." are not resolved and letter case counts, so paths with different keys can
// still reach one file.
std::string output_path_key(const fs::path& path) {
  const std::string_view text = path.native();
  if (is_own_key(text)) {
    return std::string(text);
  }
  // A leading "/" marks a rooted path; the components follow, each after one "/".
  std::string key = is_rooted(text) ? "/" : "";
  Components parts(text);
  std::string_view part;
  bool is_first = true;
  while (parts.next(part)) {
    if (!is_first) {
      key += '/';
    }
    key += part;
    is_first = false;
  }
  return key;
}

std::optional<std::string> gone_folder_text(const std::filesystem::path& folder) {
  // An empty folder, as parent_path gives for a bare file name, means the current one. A link to a
  // folder passes; a plain file of that name counts as gone.
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
  if (platform::status_following(where).kind == platform::FileKind::directory) {
    return std::nullopt;
  }
  return "The folder '" + text::path_to_text(folder) + "' is no longer there.";
}

// Gives the same answer as comparing two output_path_key results, without building them. A change
// to one has to be made in the other.
bool same_output_path(const fs::path& a, const fs::path& b) {
  const std::string_view a_text = a.native();
  const std::string_view b_text = b.native();
  if (is_own_key(a_text) && is_own_key(b_text)) {
    return a_text == b_text;
  }
  // The components alone cannot tell "/a" from "a", so the leading separator is compared
  // separately.
  if (is_rooted(a_text) != is_rooted(b_text)) {
    return false;
  }
  Components a_parts(a_text);
  Components b_parts(b_text);
  std::string_view a_part;
  std::string_view b_part;
  while (true) {
    const bool a_has = a_parts.next(a_part);
    const bool b_has = b_parts.next(b_part);
    // One path ended before the other, as with "a/b" and "a/b/c".
    if (a_has != b_has) {
      return false;
    }
    if (!a_has) {
      return true;
    }
    if (a_part != b_part) {
      return false;
    }
  }
}

void PlannedOutputs::add(const fs::path& path) { keys_.insert(output_path_key(path)); }

bool PlannedOutputs::contains(const fs::path& path) const {
  const std::string_view text = path.native();
  // A text that is its own key is looked up as a view, which saves a string for each question.
  if (is_own_key(text)) {
    return keys_.contains(text);
  }
  return keys_.contains(output_path_key(path));
}

PendingInputs collect_pending_inputs(const std::vector<fs::path>& inputs, size_t start) {
  PendingInputs pending;
  // A start at or past the end gives 0 instead of an unsigned wrap-around, and the result is
  // empty. Five inputs with start 2 give 3.
  const size_t count = start < inputs.size() ? inputs.size() - start : 0;
  pending.paths.reserve(count);
  pending.names.reserve(count);
  pending.sizes.reserve(count);
  // Each round adds one entry to each of the three lists, so the same index describes the same
  // input in all of them.
  for (size_t index = start; index < inputs.size(); ++index) {
    const fs::path& input = inputs[index];
    pending.paths.push_back(text::path_to_text(input));
    // A path ending in a separator has no file name, so its full text stands in.
    pending.names.push_back(input.has_filename() ? text::path_to_text(input.filename())
                                                 : text::path_to_text(input));
    pending.sizes.push_back(static_cast<std::int64_t>(file_size_or_zero(input)));
  }
  return pending;
}

std::string canonical_key(const fs::path& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  // canonical fails for a path that does not exist, among others. The path's own text then serves
  // as key, so two spellings of a missing file stay distinct.
  return error ? path.string() : canonical.string();
}

std::vector<fs::path> dedupe_by_canonical_path(std::vector<fs::path> paths,
                                               std::set<std::string>& seen) {
  // The lambda spells out a reference return type; without it each path would be copied just to be
  // looked at.
  return dedupe_by_canonical_path(std::move(paths), seen,
                                  [](const fs::path& path) -> const fs::path& { return path; });
}

Result<fs::path> in_place_write_target(const fs::path& path) {
  // Looks at the entry itself without following it. Anything but a link, a missing path included,
  // is returned unchanged; a link is resolved through its whole chain, so the write reaches the
  // file behind it.
  if (platform::status_not_following(path).kind != platform::FileKind::symlink) {
    return path;
  }
  std::error_code error;
  fs::path target = fs::canonical(path, error);
  if (error) {
    return make_error("'" + text::path_to_text(path) +
                      "' is a link to a file that does not exist.");
  }
  return target;
}

Result<void> remove_temp_workspace(const fs::path& folder, const std::vector<fs::path>& files) {
  // Files are removed one by one first, since they need not lie inside the folder. Failures here
  // are dropped, and the result speaks for the folder alone.
  for (const fs::path& file : files) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  std::error_code error;
  // A folder that is already gone is no error for remove_all, so a second call succeeds.
  fs::remove_all(folder, error);
  if (error) {
    return make_error(platform::system_error_text(error.value()));
  }
  return ok_result();
}

std::string path_text_trimmed(const fs::path& path) {
  std::string text = text::path_to_text(path);
  // Noted before the loop below, which strips "/" down to nothing and would lose the difference
  // between the root and an empty path.
  const bool is_rooted = !text.empty() && text.front() == '/';
  while (!text.empty() && is_separator(text.back())) {
    text.pop_back();
  }
  if (text.size() == 2 && text[1] == ':') {
    return text;
  }
  // The root folder stays itself instead of becoming no folder at all.
  if (text.empty() && is_rooted) {
    return "/";
  }
  return text;
}

std::uint64_t file_size_or_zero(const fs::path& path) {
  const platform::FileStatus status = platform::status_following(path);
  // A missing file gives 0, the same as an empty one, so callers cannot tell them apart by size.
  // Links are followed, so the size is the target's.
  return status.kind == platform::FileKind::none ? 0 : status.size_bytes;
}

}  // namespace corvanthel::runtime
