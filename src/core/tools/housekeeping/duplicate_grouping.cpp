// The candidate walk (links, mounts and special files never taken) and the grouping, hashing
// in parallel where the content decides.
#include "core/tools/housekeeping/duplicate_grouping.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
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
    found.push_back(DuplicateCandidate{.path = std::string(entry.path_text),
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

// Size stage: for each file, whether no other file has its size. A sorted list of the sizes
// costs a fraction of a map.
std::vector<bool> unique_size_marks(const std::vector<DuplicateCandidate>& files) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(files.size());
  for (const DuplicateCandidate& file : files) {
    sizes.push_back(file.size);
  }
  std::sort(sizes.begin(), sizes.end());
  std::vector<bool> marks;
  marks.reserve(files.size());
  for (const DuplicateCandidate& file : files) {
    const auto [first, last] = std::equal_range(sizes.begin(), sizes.end(), file.size);
    marks.push_back(last - first == 1);
  }
  return marks;
}

// The content keys: a digest, or the compare failure. A file whose size no other file shares
// is opened but not read: it has no key, as it can be in no group.
class ParallelHasher {
 public:
  using Key = Result<std::optional<ContentDigest>>;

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
  std::optional<Key> take(size_t i) {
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
      Key key = key_of(i);
      {
        const std::lock_guard lock(mutex_);
        slots_[i] = std::move(key);
      }
      done_.notify_all();
    }
  }

  Key key_of(size_t i) const {
    const fs::path path(files_[i].path);
    if (!is_unique_size_[i]) {
      Result<ContentDigest> digest = digest_file_contents(path);
      if (!digest) {
        return std::move(digest).take_error();
      }
      return std::optional<ContentDigest>(*digest);
    }
    auto file = platform::open_regular_file(path);
    if (!file) {
      return make_error(read_failure_text(path, file.error_number));
    }
    return std::optional<ContentDigest>();
  }

  const std::vector<DuplicateCandidate>& files_;
  const runtime::CancelFlag* flag_;
  std::vector<bool> is_unique_size_;
  std::vector<std::optional<Key>> slots_;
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
    if (files.empty()) {
      files = std::move(found);
    } else {
      files.insert(files.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
    }
  }
  grouping.walk_budget_hit = flags.walk_budget_hit;
  grouping.matched_cap_hit = flags.matched_cap_hit;
  return files;
}

// Identity stage: one file reached by two paths is one candidate; the first path met stays.
void keep_first_path_per_file(std::vector<DuplicateCandidate>& files) {
  // Identities with their positions, sorted: in each run of one identity, all but the first
  // position go.
  std::vector<std::pair<platform::FileIdentity, size_t>> order;
  order.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    order.emplace_back(files[i].identity, i);
  }
  std::sort(order.begin(), order.end());
  std::vector<bool> is_repeat(files.size(), false);
  for (size_t k = 1; k < order.size(); ++k) {
    if (order[k].first == order[k - 1].first) {
      is_repeat[order[k].second] = true;
    }
  }
  order = {};
  size_t kept = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!is_repeat[i]) {
      if (kept != i) {
        files[kept] = std::move(files[i]);
      }
      ++kept;
    }
  }
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept), files.end());
}

void report_compare_step(const jobs::ProgressSink* sink, size_t i, size_t n,
                         const std::string& path) {
  if (sink == nullptr) {
    return;
  }
  jobs::JobProgress update = jobs::progress_at(
      "Comparing files (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")...",
      0.35F + 0.45F * static_cast<float>(i) / static_cast<float>(n));
  update.completed_files = static_cast<std::uint32_t>(i + 1);
  update.total_files = static_cast<std::uint32_t>(n);
  update.current_file = text::to_valid_utf8_lossy(path);
  report(sink, update);
}

struct DigestHash {
  std::size_t operator()(const ContentDigest& digest) const {
    // A digest's bytes are already evenly spread.
    std::size_t value = 0;
    std::memcpy(&value, digest.data(), sizeof value);
    return value;
  }
};

// Grouping stage: files in lists by key, lists in the order their key was first met; only
// lists of two or more are groups. A list is a chain of file positions, so a file that shares
// its key with none costs one map entry until the groups are taken.
template <typename Key, typename Hash = std::hash<Key>>
class KeyedDuplicateLists {
 public:
  explicit KeyedDuplicateLists(size_t file_count) : next_(file_count, kEnd) {}

  void add(Key key, size_t file) {
    const auto [found, is_new] = list_of_key_.try_emplace(std::move(key), lists_.size());
    if (is_new) {
      lists_.push_back({.first = file, .last = file, .count = 1});
      return;
    }
    List& list = lists_[found->second];
    next_[list.last] = file;
    list.last = file;
    ++list.count;
  }

  void move_groups_to(std::vector<DuplicateCandidate>& files,
                      std::vector<std::vector<DuplicateCandidate>>& groups) {
    list_of_key_.clear();
    for (const List& list : lists_) {
      if (list.count < 2) {
        continue;
      }
      std::vector<DuplicateCandidate>& group = groups.emplace_back();
      group.reserve(list.count);
      for (size_t file = list.first; file != kEnd; file = next_[file]) {
        group.push_back(std::move(files[file]));
      }
    }
  }

 private:
  static constexpr size_t kEnd = static_cast<size_t>(-1);
  struct List {
    size_t first;
    size_t last;
    size_t count;
  };
  std::unordered_map<Key, size_t, Hash> list_of_key_;
  std::vector<List> lists_;
  std::vector<size_t> next_;  // the next file of the same list
};

// Key stage for the name and size methods: every file has its key.
template <typename Key, typename KeyOf>
void group_by(std::vector<DuplicateCandidate>& files, const runtime::CancelFlag* flag,
              const jobs::ProgressSink* sink, KeyOf key_of, bool& stopped,
              std::vector<std::vector<DuplicateCandidate>>& groups) {
  KeyedDuplicateLists<Key> lists(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (is_stopped(flag)) {
      stopped = true;
      return;
    }
    report_compare_step(sink, i, files.size(), files[i].path);
    lists.add(key_of(files[i]), i);
  }
  lists.move_groups_to(files, groups);
}

// Key stage for the content method: the digests, hashed in parallel; a file whose content
// could not be read is a compare failure and in no group.
void group_by_content(std::vector<DuplicateCandidate>& files, const runtime::CancelFlag* flag,
                      const jobs::ProgressSink* sink, bool& stopped, DuplicateGrouping& grouping) {
  ParallelHasher hasher(files, flag);
  KeyedDuplicateLists<ContentDigest, DigestHash> lists(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (is_stopped(flag)) {
      stopped = true;
      return;
    }
    report_compare_step(sink, i, files.size(), files[i].path);
    std::optional<ParallelHasher::Key> taken = hasher.take(i);
    if (!taken) {
      stopped = true;
      return;
    }
    if (!*taken) {
      grouping.compare_failures.push_back(display_name(files[i].path) + " (" + taken->error() +
                                          ")");
      continue;
    }
    if (const std::optional<ContentDigest>& digest = taken->value(); digest) {
      lists.add(*digest, i);
    }
  }
  lists.move_groups_to(files, grouping.groups);
}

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
  bool stopped = false;
  switch (options.compare_method) {
    case DuplicateCompareMethod::name:
      group_by<std::string>(
          files, flag, sink,
          [](const DuplicateCandidate& file) {
            return text::ascii_lower(fs::path(file.path).filename().string());
          },
          stopped, grouping.groups);
      break;
    case DuplicateCompareMethod::size:
      group_by<std::uint64_t>(
          files, flag, sink, [](const DuplicateCandidate& file) { return file.size; }, stopped,
          grouping.groups);
      break;
    case DuplicateCompareMethod::content_hash:
      if (n > 0) {
        group_by_content(files, flag, sink, stopped, grouping);
      }
      break;
  }
  if (stopped) {
    return make_error(kTaskStoppedText);
  }
  return grouping;
}

}  // namespace corvanthel::tools
