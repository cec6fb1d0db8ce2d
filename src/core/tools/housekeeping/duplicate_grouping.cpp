// The candidate walk (links, mounts and special files never taken) and the grouping, hashing
// in parallel where the content decides.
#include "core/tools/housekeeping/duplicate_grouping.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/platform/file_actions.hpp"
#include "core/platform/tree_walk.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/text.hpp"
#include "core/tools/housekeeping/content_hash.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 12> kImageExtensions = {
    "bmp", "gif", "heic", "heif", "jpeg", "jpg", "png", "raw", "svg", "tif", "tiff", "webp"};
constexpr std::array<std::string_view, 11> kVideoExtensions = {
    "avi", "flv", "m4v", "mkv", "mov", "mp4", "mpeg", "mpg", "vob", "webm", "wmv"};

template <typename List>
bool contains(const List& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_in_scope(std::string_view name, const DuplicateFinderOptions& options) {
  if (options.file_scope == DuplicateFileScope::all) {
    return true;
  }
  const std::optional<std::string> extension = file_extension(name);
  if (!extension) {
    return false;
  }
  switch (options.file_scope) {
    case DuplicateFileScope::images:
      return contains(kImageExtensions, *extension);
    case DuplicateFileScope::videos:
      return contains(kVideoExtensions, *extension);
    case DuplicateFileScope::custom:
      return contains(options.custom_extensions, *extension);
    case DuplicateFileScope::all:
      break;
  }
  return true;
}

struct ScanFlags {
  bool walk_budget_hit = false;
  bool matched_cap_hit = false;
  bool any() const { return walk_budget_hit || matched_cap_hit; }
};

// One chosen folder; the candidates are added to `found`. Gives the folder's error message.
std::optional<std::string> walk_duplicate_candidates(const fs::path& folder,
                                                     const DuplicateFinderOptions& options,
                                                     const DuplicateWalkLimits& limits,
                                                     std::vector<DuplicateCandidate>& found,
                                                     ScanFlags& flags) {
  std::uint64_t entries = 0;
  std::optional<std::string> failure;
  platform::TreeVisitor visitor;
  visitor.entry = [&](const platform::TreeEntry& entry) {
    if (flags.any()) {
      return platform::WalkStep::stop;
    }
    if (++entries > limits.max_entries) {
      flags.walk_budget_hit = true;
      return platform::WalkStep::stop;
    }
    switch (entry.kind) {
      case platform::TreeEntryKind::unreadable:
        if (platform::is_permission_error(entry.status.error_number)) {
          return platform::WalkStep::go_on;
        }
        failure = runtime::folder_read_error(entry.path().parent_path(), entry.status.error_number)
                      .message;
        return platform::WalkStep::stop;
      case platform::TreeEntryKind::regular:
        break;
      default:
        // Folders are entered by the walk; links, mount points and special files are not taken.
        return platform::WalkStep::go_on;
    }
    if (!is_in_scope(entry.name, options)) {
      return platform::WalkStep::go_on;
    }
    if (found.size() >= limits.max_files) {
      flags.matched_cap_hit = true;
      return platform::WalkStep::stop;
    }
    found.push_back(DuplicateCandidate{.path = entry.path(),
                                       .size = entry.status.size_bytes,
                                       .modified_seconds = entry.status.modified_seconds,
                                       .modified_nanoseconds = entry.status.modified_nanoseconds,
                                       .identity = platform::identity_of(entry.status)});
    return platform::WalkStep::go_on;
  };
  visitor.folder_error = [&](const fs::path& path, int error_number) {
    if (platform::is_permission_error(error_number)) {
      return platform::WalkStep::go_on;
    }
    failure = runtime::folder_read_error(path, error_number).message;
    return platform::WalkStep::stop;
  };
  if (const int error = platform::walk_tree(folder, visitor); error != 0) {
    return runtime::folder_read_error(folder, error).message;
  }
  return failure;
}

bool is_stopped(const runtime::CancelFlag* flag) { return flag != nullptr && flag->is_cancelled(); }

void report(const jobs::ProgressSink* sink, const jobs::JobProgress& update) {
  if (sink != nullptr && *sink) {
    (*sink)(update);
  }
}

// Size stage: for each file, whether no other file has its size.
std::vector<bool> unique_size_marks(const std::vector<DuplicateCandidate>& files) {
  std::unordered_map<std::uint64_t, size_t> sizes;
  for (const DuplicateCandidate& file : files) {
    ++sizes[file.size];
  }
  std::vector<bool> marks;
  marks.reserve(files.size());
  for (const DuplicateCandidate& file : files) {
    marks.push_back(sizes[file.size] == 1);
  }
  return marks;
}

// The content keys: a hash, or the compare failure. A file whose size no other file shares is
// opened but not read (its key is never compared).
class ParallelHasher {
 public:
  ParallelHasher(const std::vector<DuplicateCandidate>& files, const runtime::CancelFlag* flag)
      : files_(files), flag_(flag), slots_(files.size()) {
    is_unique_size_ = unique_size_marks(files);
    const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
    running_ = std::min<size_t>(workers, files.size());
    for (size_t i = 0; i < running_; ++i) {
      threads_.emplace_back([this] { work(); });
    }
  }
  ~ParallelHasher() {
    is_abandoned_.store(true);
    for (std::thread& thread : threads_) {
      thread.join();
    }
  }
  ParallelHasher(const ParallelHasher&) = delete;
  ParallelHasher& operator=(const ParallelHasher&) = delete;

  // Waits for file i's key; nothing when the workers stopped before reaching it.
  std::optional<Result<std::string>> take(size_t i) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slots_[i].has_value() || running_ == 0; });
    return std::move(slots_[i]);
  }

 private:
  void work() {
    hash_until_stopped();
    {
      const std::lock_guard lock(mutex_);
      --running_;
    }
    done_.notify_all();
  }

  void hash_until_stopped() {
    while (!is_abandoned_.load() && !is_stopped(flag_)) {
      const size_t i = next_.fetch_add(1);
      if (i >= files_.size()) {
        return;
      }
      Result<std::string> key = key_of(i);
      {
        const std::lock_guard lock(mutex_);
        slots_[i] = std::move(key);
      }
      done_.notify_all();
    }
  }

  Result<std::string> key_of(size_t i) const {
    const fs::path& path = files_[i].path;
    if (!is_unique_size_[i]) {
      return hash_file_contents(path);
    }
    auto file = platform::open_regular_file(path);
    if (!file) {
      return make_error(read_failure_text(path, file.error_number));
    }
    return std::string("unique size ") + std::to_string(i);
  }

  const std::vector<DuplicateCandidate>& files_;
  const runtime::CancelFlag* flag_;
  std::vector<bool> is_unique_size_;
  std::vector<std::optional<Result<std::string>>> slots_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> is_abandoned_{false};
  size_t running_ = 0;  // workers not yet ended; under mutex_
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::optional<std::string> file_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  const std::string_view extension = name.substr(dot + 1);
  if (!text::is_valid_utf8(extension)) {
    return std::nullopt;
  }
  return text::ascii_lower(extension);
}

std::string display_name(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) {
    return "file";
  }
  return name;
}

namespace {

// Walk stage: the candidates of every folder in turn; an unreadable folder or a failed walk is
// a folder error and the others go on. Absent when stopped.
std::optional<std::vector<DuplicateCandidate>> walk_duplicate_folders(
    const DuplicateFinderOptions& options, const runtime::CancelFlag* flag,
    const DuplicateWalkLimits& limits, DuplicateGrouping& grouping) {
  ScanFlags flags;
  std::vector<DuplicateCandidate> files;
  for (const fs::path& folder : options.folders) {
    if (is_stopped(flag)) {
      return std::nullopt;
    }
    if (auto unreadable = runtime::check_folder_readable(folder)) {
      grouping.folder_errors.push_back(std::move(unreadable->message));
      continue;
    }
    std::vector<DuplicateCandidate> found;
    if (auto failure = walk_duplicate_candidates(folder, options, limits, found, flags)) {
      grouping.folder_errors.push_back(std::move(*failure));
      continue;
    }
    std::move(found.begin(), found.end(), std::back_inserter(files));
  }
  grouping.walk_budget_hit = flags.walk_budget_hit;
  grouping.matched_cap_hit = flags.matched_cap_hit;
  return files;
}

// Identity stage: one file reached by two paths is one candidate; the first path met stays.
void keep_first_path_per_file(std::vector<DuplicateCandidate>& files) {
  std::set<platform::FileIdentity> seen;
  std::erase_if(files, [&](const DuplicateCandidate& file) {
    return !seen.insert(file.identity).second;
  });
}

void report_compare_step(const jobs::ProgressSink* sink, size_t i, size_t n,
                         const fs::path& path) {
  if (sink == nullptr) {
    return;
  }
  jobs::JobProgress update = jobs::progress_at(
      "Comparing files (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")...",
      0.35F + 0.45F * static_cast<float>(i) / static_cast<float>(n));
  update.completed_files = static_cast<std::uint32_t>(i + 1);
  update.total_files = static_cast<std::uint32_t>(n);
  update.current_file = text::path_to_text(path);
  report(sink, update);
}

// Key stage: file i's key by the compare method. `stopped` when the hashing ended first; no key
// when its content could not be read (a compare failure is recorded).
struct DuplicateKey {
  bool stopped = false;
  std::optional<std::string> key;
};

DuplicateKey duplicate_key_of(DuplicateCompareMethod method, const DuplicateCandidate& file,
                              size_t i, ParallelHasher* hasher, DuplicateGrouping& grouping) {
  switch (method) {
    case DuplicateCompareMethod::name:
      return {.stopped = false, .key = text::ascii_lower(file.path.filename().string())};
    case DuplicateCompareMethod::size:
      return {.stopped = false, .key = std::to_string(file.size)};
    case DuplicateCompareMethod::content_hash:
      break;
  }
  std::optional<Result<std::string>> taken = hasher->take(i);
  if (!taken) {
    return {.stopped = true, .key = std::nullopt};
  }
  Result<std::string> hash = std::move(*taken);
  if (!hash) {
    grouping.compare_failures.push_back(display_name(file.path) + " (" + hash.error() + ")");
    return {.stopped = false, .key = std::nullopt};
  }
  return {.stopped = false, .key = std::move(*hash)};
}

// Grouping stage: files in lists by key, lists in the order their key was first met; only
// lists of two or more are groups.
class KeyedDuplicateLists {
 public:
  void add(std::string key, DuplicateCandidate file) {
    const auto [found, is_new] = list_of_key_.try_emplace(std::move(key), lists_.size());
    if (is_new) {
      lists_.emplace_back();
    }
    lists_[found->second].push_back(std::move(file));
  }

  void move_groups_to(std::vector<std::vector<DuplicateCandidate>>& groups) {
    for (auto& list : lists_) {
      if (list.size() >= 2) {
        groups.push_back(std::move(list));
      }
    }
  }

 private:
  std::unordered_map<std::string, size_t> list_of_key_;
  std::vector<std::vector<DuplicateCandidate>> lists_;
};

}  // namespace

Result<DuplicateGrouping> group_duplicates(const DuplicateFinderOptions& options,
                                           const jobs::ProgressSink* sink,
                                           const runtime::CancelFlag* flag,
                                           const DuplicateWalkLimits& limits) {
  report(sink, jobs::progress_at("Scanning folders...", 0.1F));
  DuplicateGrouping grouping;
  std::optional<std::vector<DuplicateCandidate>> walked =
      walk_duplicate_folders(options, flag, limits, grouping);
  if (!walked) {
    return make_error(kTaskStoppedText);
  }
  std::vector<DuplicateCandidate>& files = *walked;
  keep_first_path_per_file(files);

  const size_t n = files.size();
  if (n > 0) {
    report(sink, jobs::progress_at("Comparing " + std::to_string(n) + " files...", 0.35F));
  }
  std::optional<ParallelHasher> hasher;
  if (options.compare_method == DuplicateCompareMethod::content_hash && n > 0) {
    hasher.emplace(files, flag);
  }
  KeyedDuplicateLists lists;
  for (size_t i = 0; i < n; ++i) {
    if (is_stopped(flag)) {
      return make_error(kTaskStoppedText);
    }
    report_compare_step(sink, i, n, files[i].path);
    DuplicateKey key = duplicate_key_of(options.compare_method, files[i], i,
                                        hasher ? &*hasher : nullptr, grouping);
    if (key.stopped) {
      return make_error(kTaskStoppedText);
    }
    if (key.key) {
      lists.add(std::move(*key.key), std::move(files[i]));
    }
  }
  lists.move_groups_to(grouping.groups);
  return grouping;
}

}  // namespace corvanthel::tools
