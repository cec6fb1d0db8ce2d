// The candidate walk (links, mounts and special files never taken) and the grouping, narrowing
// and hashing in parallel where the content decides.
#include "core/tools/housekeeping/duplicate_grouping.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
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

constexpr std::uint64_t kPartBytes = 4096;  // the start and the end read before a whole file
constexpr std::uint64_t kEndReadFromBytes = 65'536;  // files this large are compared by their end

// Runs work(k) for every k below count on the usable cores, the calling thread among them;
// false when the flag was found set.
template <typename Work>
bool run_on_cores(std::size_t count, const runtime::CancelFlag* flag, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> is_halted{false};
  const auto loop = [&] {
    while (!is_halted.load()) {
      if (is_stopped(flag)) {
        is_halted.store(true);
        return;
      }
      const std::size_t k = next.fetch_add(1);
      if (k >= count) {
        return;
      }
      work(k);
    }
  };
  {
    std::vector<std::jthread> helpers;
    const std::size_t threads = std::min(platform::usable_core_count(), count);
    for (std::size_t t = 1; t < threads; ++t) {
      helpers.emplace_back(loop);
    }
    loop();
  }
  return !is_halted.load();
}

// How many files are compared to the end, for the progress reports that follow them: the
// stages add, the caller waits.
class ResolvedFiles {
 public:
  void add(std::size_t count) {
    const std::size_t now = count_.fetch_add(count) + count;
    if (now > awaited_.load()) {
      const std::lock_guard lock(mutex_);
      changed_.notify_one();
    }
  }

  void finish() {
    const std::lock_guard lock(mutex_);
    is_finished_ = true;
    changed_.notify_one();
  }

  // Waits until more than `count` files are resolved; false when the stages ended first. The
  // stages wake the caller once a batch more is resolved, or it looks again after a while: a
  // wake for every file would cost more than the report it lets through.
  bool wait_past(std::size_t count) {
    if (count_.load() > count) {
      return true;
    }
    std::unique_lock lock(mutex_);
    awaited_.store(count + kWakeBatch);
    while (count_.load() <= count && !is_finished_) {
      changed_.wait_for(lock, kLookAgain);
    }
    awaited_.store(kNone);
    return count_.load() > count;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kWakeBatch = 64;
  static constexpr std::chrono::milliseconds kLookAgain{20};
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> awaited_{kNone};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool is_finished_ = false;  // under mutex_
};

// The content keys, narrowed in stages before a file is read whole. A file whose size no other
// file has is opened but not read: it can be in no group. Files that share a size are told
// apart by the digest of their first 4 KiB, which for a small file is its whole content; large
// ones then by the digest of their last 4 KiB; only files still alike are read whole. The small
// reads go in the order of the files' inodes, near their place on disk; the whole reads in list
// order. A file that could not be opened or read at any stage is a compare failure.
class StagedContentKeys {
 public:
  enum class Fate : std::uint8_t {
    alone = 1,  // in no group
    keyed,      // its whole content's digest is known
    whole,      // still alike others: to be read whole
    failed,
  };

  StagedContentKeys(const std::vector<DuplicateCandidate>& files, const runtime::CancelFlag* flag)
      : files_(files),
        flag_(flag),
        fates_(files.size(), Fate::whole),
        starts_(files.size()),
        ends_(files.size()),
        failures_(files.size()) {}

  // Every stage; false when stopped. Then every file is alone, keyed or failed.
  bool run() {
    const bool is_done = narrow() && read_whole();
    resolved_.finish();
    return is_done;
  }

  ResolvedFiles& resolved() { return resolved_; }
  Fate fate(std::size_t i) const { return fates_[i]; }
  const ContentDigest& digest(std::size_t i) const { return starts_[i]; }
  const std::string& failure(std::size_t i) const { return failures_[i]; }

 private:
  bool narrow() {
    std::vector<std::size_t> all(files_.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      all[i] = i;
    }
    mark_alone_sizes(all);
    in_inode_order(all);
    if (!run_on_cores(all.size(), flag_, [&](std::size_t k) { read_start(all[k]); })) {
      return false;
    }
    std::vector<std::size_t> large;
    for (const std::size_t i : still_alike(all, false)) {
      if (fates_[i] == Fate::whole && files_[i].size >= kEndReadFromBytes) {
        large.push_back(i);
      }
    }
    if (!run_on_cores(large.size(), flag_, [&](std::size_t k) { read_end(large[k]); })) {
      return false;
    }
    still_alike(large, true);
    return true;
  }

  bool read_whole() {
    std::vector<std::size_t> whole;
    for (std::size_t i = 0; i < fates_.size(); ++i) {
      if (fates_[i] == Fate::whole) {
        whole.push_back(i);
      }
    }
    return run_on_cores(whole.size(), flag_, [&](std::size_t k) {
      const std::size_t i = whole[k];
      Result<ContentDigest> digest = digest_file_contents(fs::path(files_[i].path));
      if (digest) {
        starts_[i] = *digest;
        fates_[i] = Fate::keyed;
      } else {
        fail(i, digest.error());
      }
      resolved_.add(1);
    });
  }

  void mark_alone_sizes(const std::vector<std::size_t>& all) {
    std::vector<std::size_t> by_size = all;
    std::sort(by_size.begin(), by_size.end(),
              [&](std::size_t a, std::size_t b) { return files_[a].size < files_[b].size; });
    for (std::size_t k = 0; k < by_size.size();) {
      std::size_t end = k + 1;
      while (end < by_size.size() && files_[by_size[end]].size == files_[by_size[k]].size) {
        ++end;
      }
      if (end - k == 1) {
        fates_[by_size[k]] = Fate::alone;
      }
      k = end;
    }
  }

  void in_inode_order(std::vector<std::size_t>& indexes) const {
    std::sort(indexes.begin(), indexes.end(), [&](std::size_t a, std::size_t b) {
      return files_[a].identity < files_[b].identity;
    });
  }

  void fail(std::size_t i, std::string text) {
    fates_[i] = Fate::failed;
    failures_[i] = std::move(text);
  }

  // Opens the file; a file alone in its size goes no further, a small one is digested whole,
  // a larger one by its start.
  void read_start(std::size_t i) {
    const fs::path path(files_[i].path);
    auto file = platform::open_regular_file(path);
    if (!file) {
      fail(i, read_failure_text(path, file.error_number));
      resolved_.add(1);
      return;
    }
    if (fates_[i] == Fate::alone) {
      resolved_.add(1);
      return;
    }
    const bool is_small = files_[i].size <= kPartBytes;
    Result<ContentDigest> digest =
        is_small ? digest_open_file(*file) : digest_file_range(*file, 0, kPartBytes);
    if (!digest) {
      fail(i, digest.error());
      resolved_.add(1);
      return;
    }
    starts_[i] = *digest;
    fates_[i] = is_small ? Fate::keyed : Fate::whole;
  }

  void read_end(std::size_t i) {
    const fs::path path(files_[i].path);
    auto file = platform::open_regular_file(path);
    Result<ContentDigest> digest =
        file ? digest_file_range(*file, files_[i].size - kPartBytes, kPartBytes)
             : Result<ContentDigest>(make_error(read_failure_text(path, file.error_number)));
    if (!digest) {
      fail(i, digest.error());
      resolved_.add(1);
      return;
    }
    ends_[i] = *digest;
  }

  // Among the files given that are keyed or to be read whole, those that share their size and
  // digests with another stay; the others are alone. A keyed file is now resolved, and so is
  // one left alone. Gives those that stay.
  std::vector<std::size_t> still_alike(const std::vector<std::size_t>& indexes, bool with_ends) {
    std::vector<std::size_t> open;
    for (const std::size_t i : indexes) {
      if (fates_[i] == Fate::keyed || fates_[i] == Fate::whole) {
        open.push_back(i);
      }
    }
    const auto key = [&](std::size_t i) {
      return std::tie(files_[i].size, starts_[i], with_ends ? ends_[i] : kNoDigest);
    };
    std::sort(open.begin(), open.end(),
              [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::size_t> alike;
    std::size_t resolved = 0;
    for (std::size_t k = 0; k < open.size();) {
      std::size_t end = k + 1;
      while (end < open.size() && key(open[end]) == key(open[k])) {
        ++end;
      }
      for (std::size_t m = k; m < end; ++m) {
        const std::size_t i = open[m];
        if (end - k == 1) {
          fates_[i] = Fate::alone;
          ++resolved;
        } else {
          resolved += fates_[i] == Fate::keyed ? 1 : 0;
          alike.push_back(i);
        }
      }
      k = end;
    }
    resolved_.add(resolved);
    return alike;
  }

  static constexpr ContentDigest kNoDigest{};

  const std::vector<DuplicateCandidate>& files_;
  const runtime::CancelFlag* flag_;
  std::vector<Fate> fates_;  // each file's, written by one worker at a time
  std::vector<ContentDigest> starts_;  // the start's digest, then the whole content's
  std::vector<ContentDigest> ends_;
  std::vector<std::string> failures_;
  ResolvedFiles resolved_;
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

// The report before file i of n is compared. One update serves every report of a scan, so
// its texts keep their room from one file to the next.
class CompareSteps {
 public:
  CompareSteps(const jobs::ProgressSink* sink, size_t n) : sink_(sink), n_(n) {
    update_.total_files = static_cast<std::uint32_t>(n);
    update_.current_file.emplace();
  }

  void report(size_t i, const std::string& path) {
    if (sink_ == nullptr || !*sink_) {
      return;
    }
    std::string& message = update_.message;
    message.assign("Comparing files (");
    append_count(message, i + 1);
    message += '/';
    append_count(message, n_);
    message += ")...";
    update_.progress = 0.35F + 0.45F * static_cast<float>(i) / static_cast<float>(n_);
    update_.completed_files = static_cast<std::uint32_t>(i + 1);
    if (text::is_valid_utf8(path)) {
      update_.current_file->assign(path);
    } else {
      *update_.current_file = text::to_valid_utf8_lossy(path);
    }
    (*sink_)(update_);
  }

 private:
  static void append_count(std::string& out, size_t count) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, count);
    out.append(digits, written.ptr);
  }

  const jobs::ProgressSink* sink_;
  size_t n_;
  jobs::JobProgress update_;
};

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
  CompareSteps steps(sink, files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (is_stopped(flag)) {
      stopped = true;
      return;
    }
    steps.report(i, files[i].path);
    lists.add(key_of(files[i]), i);
  }
  lists.move_groups_to(files, groups);
}

// Key stage for the content method: the staged keys, worked out on other threads while this
// one reports each file once as many files are compared to the end; then the keys in list
// order. A file whose content could not be read is a compare failure and in no group.
void group_by_content(std::vector<DuplicateCandidate>& files, const runtime::CancelFlag* flag,
                      const jobs::ProgressSink* sink, bool& stopped, DuplicateGrouping& grouping) {
  StagedContentKeys keys(files, flag);
  bool is_done = false;
  {
    const std::jthread stages([&] { is_done = keys.run(); });
    CompareSteps steps(sink, files.size());
    for (size_t i = 0; i < files.size() && sink != nullptr; ++i) {
      if (is_stopped(flag)) {
        stopped = true;
        break;
      }
      if (!keys.resolved().wait_past(i)) {
        break;
      }
      steps.report(i, files[i].path);
    }
  }
  if (!is_done || stopped) {
    stopped = true;
    return;
  }
  KeyedDuplicateLists<ContentDigest, DigestHash> lists(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    switch (keys.fate(i)) {
      case StagedContentKeys::Fate::failed:
        grouping.compare_failures.push_back(display_name(files[i].path) + " (" +
                                            keys.failure(i) + ")");
        break;
      case StagedContentKeys::Fate::keyed:
        lists.add(keys.digest(i), i);
        break;
      default:
        break;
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
