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
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "core/platform/file_actions.hpp"
#include "core/platform/tree_walk.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/whole_output.hpp"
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

// Fixed blocks of records: the list never moves as it grows, so a long walk neither copies
// it nor leaves the room of its earlier sizes behind.
template <typename T, std::size_t kPerBlock>
class BlockList {
 public:
  std::size_t size() const { return count_; }
  T& operator[](std::size_t i) { return blocks_[i / kPerBlock][i % kPerBlock]; }
  const T& operator[](std::size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }

  void push_back(const T& value) {
    if (count_ == blocks_.size() * kPerBlock) {
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(kPerBlock));
    }
    (*this)[count_++] = value;
  }

  void truncate(std::size_t count) {
    count_ = std::min(count, count_);
    blocks_.resize((count_ + kPerBlock - 1) / kPerBlock);
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t count_ = 0;
};

// The walk's files, held compactly: each folder's path text once, the names side by side in
// blocks of text, the status fields a scan needs in blocks of records.
class CandidateTable {
 public:
  struct File {
    std::uint64_t size;
    std::int64_t modified_seconds;
    platform::FileIdentity identity;
    std::uint32_t modified_nanoseconds;
    std::uint32_t folder;  // in folders_
    std::uint32_t name_block;
    std::uint16_t name_at;
    std::uint16_t name_size;  // a name is at most 255 bytes
  };

  std::size_t size() const { return files_.size(); }
  const File& operator[](std::size_t i) const { return files_[i]; }

  // The entry's path text is its folder's text, as the walk joined it, then its name.
  void add(std::string_view path_text, std::string_view name, const platform::FileStatus& status) {
    const std::string_view folder = path_text.substr(0, path_text.size() - name.size());
    if (folders_.empty() || folders_.back() != folder) {
      folders_.emplace_back(folder);
    }
    if (name_blocks_.empty() || kNameBlockBytes - used_in_last_ < name.size()) {
      name_blocks_.push_back(std::make_unique_for_overwrite<char[]>(kNameBlockBytes));
      used_in_last_ = 0;
    }
    std::memcpy(name_blocks_.back().get() + used_in_last_, name.data(), name.size());
    files_.push_back(File{.size = status.size_bytes,
                          .modified_seconds = status.modified_seconds,
                          .identity = platform::identity_of(status),
                          .modified_nanoseconds = status.modified_nanoseconds,
                          .folder = static_cast<std::uint32_t>(folders_.size() - 1),
                          .name_block = static_cast<std::uint32_t>(name_blocks_.size() - 1),
                          .name_at = static_cast<std::uint16_t>(used_in_last_),
                          .name_size = static_cast<std::uint16_t>(name.size())});
    used_in_last_ += name.size();
  }

  std::string_view name(std::size_t i) const {
    const File& file = files_[i];
    return {name_blocks_[file.name_block].get() + file.name_at, file.name_size};
  }

  // The path text, into `out`.
  void path_into(std::size_t i, std::string& out) const {
    out.assign(folders_[files_[i].folder]);
    out.append(name(i));
  }

  std::string path(std::size_t i) const {
    std::string out;
    path_into(i, out);
    return out;
  }

  DuplicateCandidate candidate(std::size_t i) const {
    const File& file = files_[i];
    return {.path = path(i),
            .size = file.size,
            .modified_seconds = file.modified_seconds,
            .modified_nanoseconds = file.modified_nanoseconds,
            .identity = file.identity};
  }

  // Keeps the first `count` files, with their names.
  void truncate(std::size_t count) {
    if (count >= files_.size()) {
      return;
    }
    const File& first_gone = files_[count];
    name_blocks_.resize(first_gone.name_block + 1);
    used_in_last_ = first_gone.name_at;
    files_.truncate(count);
  }

  // Keeps the files not marked, in their order.
  void keep_unmarked(const std::vector<bool>& is_marked) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!is_marked[i]) {
        files_[kept++] = files_[i];
      }
    }
    files_.truncate(kept);
  }

 private:
  static constexpr std::size_t kNameBlockBytes = 65'536;

  BlockList<File, 4096> files_;
  std::vector<std::string> folders_;  // each with its separator
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  std::size_t used_in_last_ = 0;
};

// One chosen folder; its candidates are added to `found`. Gives the folder's error message.
std::optional<std::string> walk_duplicate_candidates(const fs::path& folder,
                                                     const DuplicateFinderOptions& options,
                                                     const DuplicateWalkLimits& limits,
                                                     CandidateTable& found, ScanFlags& flags) {
  const std::size_t found_before = found.size();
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
    // A killed run's partial file is no one's copy; an empty file frees nothing.
    if (!is_in_scope(entry.name, options) ||
        entry.name.starts_with(runtime::kPartialOutputPrefix) ||
        (entry.status.size_bytes == 0 && !options.includes_empty_files)) {
      return platform::WalkStep::go_on;
    }
    if (found.size() - found_before >= limits.max_files) {
      flags.matched_cap_hit = true;
      return platform::WalkStep::stop;
    }
    found.add(entry.path_text, entry.name, entry.status);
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

  StagedContentKeys(const CandidateTable& files, const runtime::CancelFlag* flag)
      : files_(files), flag_(flag), fates_(files.size(), Fate::whole), starts_(files.size()) {}

  // Every stage; false when stopped. Then every file is alone, keyed or failed.
  bool run() {
    const bool is_done = narrow() && read_whole();
    resolved_.finish();
    std::sort(failures_.begin(), failures_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return is_done;
  }

  ResolvedFiles& resolved() { return resolved_; }
  Fate fate(std::size_t i) const { return fates_[i]; }
  const ContentDigest& digest(std::size_t i) const { return starts_[i]; }
  // The failed files with their texts, in list order.
  const std::vector<std::pair<std::size_t, std::string>>& failures() const { return failures_; }

 private:
  // Positions in the file list, held for every file at once: four bytes each.
  using Indexes = std::vector<std::uint32_t>;

  bool narrow() {
    Indexes all(files_.size());
    for (std::uint32_t i = 0; i < all.size(); ++i) {
      all[i] = i;
    }
    mark_alone_sizes(all);
    in_inode_order(all);
    if (!run_on_cores(all.size(), flag_, [&](std::size_t k) { read_start(all[k]); })) {
      return false;
    }
    Indexes large;
    for (const std::uint32_t i : still_alike(all, {})) {
      if (fates_[i] == Fate::whole && files_[i].size >= kEndReadFromBytes) {
        large.push_back(i);
      }
    }
    all = {};
    std::vector<ContentDigest> ends(large.size());
    if (!run_on_cores(large.size(), flag_,
                      [&](std::size_t k) { read_end(large[k], ends[k]); })) {
      return false;
    }
    still_alike(large, ends);
    return true;
  }

  bool read_whole() {
    Indexes whole;
    for (std::uint32_t i = 0; i < fates_.size(); ++i) {
      if (fates_[i] == Fate::whole) {
        whole.push_back(i);
      }
    }
    return run_on_cores(whole.size(), flag_, [&](std::size_t k) {
      const std::size_t i = whole[k];
      Result<ContentDigest> digest = digest_file_contents(fs::path(files_.path(i)));
      if (digest) {
        starts_[i] = *digest;
        fates_[i] = Fate::keyed;
      } else {
        fail(i, digest.error());
      }
      resolved_.add(1);
    });
  }

  void mark_alone_sizes(const Indexes& all) {
    Indexes by_size = all;
    std::sort(by_size.begin(), by_size.end(),
              [&](std::uint32_t a, std::uint32_t b) { return files_[a].size < files_[b].size; });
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

  void in_inode_order(Indexes& indexes) const {
    std::sort(indexes.begin(), indexes.end(), [&](std::uint32_t a, std::uint32_t b) {
      return files_[a].identity < files_[b].identity;
    });
  }

  void fail(std::size_t i, std::string text) {
    fates_[i] = Fate::failed;
    const std::lock_guard lock(failures_mutex_);
    failures_.emplace_back(i, std::move(text));
  }

  // Opens the file; a file alone in its size goes no further, a small one is digested whole,
  // a larger one by its start.
  void read_start(std::size_t i) {
    const fs::path path(files_.path(i));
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

  void read_end(std::size_t i, ContentDigest& end) {
    const fs::path path(files_.path(i));
    auto file = platform::open_regular_file(path);
    Result<ContentDigest> digest =
        file ? digest_file_range(*file, files_[i].size - kPartBytes, kPartBytes)
             : Result<ContentDigest>(make_error(read_failure_text(path, file.error_number)));
    if (!digest) {
      fail(i, digest.error());
      resolved_.add(1);
      return;
    }
    end = *digest;
  }

  // Among the files given that are keyed or to be read whole, those that share their size and
  // digests with another stay; the others are alone. `ends` is empty or holds the end digest
  // of each file given. A keyed file is now resolved, and so is one left alone. Gives those
  // that stay.
  Indexes still_alike(const Indexes& indexes, const std::vector<ContentDigest>& ends) {
    Indexes open;  // positions in indexes
    for (std::uint32_t k = 0; k < indexes.size(); ++k) {
      const Fate fate = fates_[indexes[k]];
      if (fate == Fate::keyed || fate == Fate::whole) {
        open.push_back(k);
      }
    }
    const auto key = [&](std::size_t k) {
      const std::size_t i = indexes[k];
      return std::tie(files_[i].size, starts_[i], ends.empty() ? kNoDigest : ends[k]);
    };
    std::sort(open.begin(), open.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    Indexes alike;
    std::size_t resolved = 0;
    for (std::size_t k = 0; k < open.size();) {
      std::size_t end = k + 1;
      while (end < open.size() && key(open[end]) == key(open[k])) {
        ++end;
      }
      for (std::size_t m = k; m < end; ++m) {
        const std::uint32_t i = indexes[open[m]];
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

  const CandidateTable& files_;
  const runtime::CancelFlag* flag_;
  std::vector<Fate> fates_;  // each file's, written by one worker at a time
  std::vector<ContentDigest> starts_;  // the start's digest, then the whole content's
  std::mutex failures_mutex_;
  std::vector<std::pair<std::size_t, std::string>> failures_;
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
// a folder error, none of its files is kept, and the others go on. False when stopped.
bool walk_duplicate_folders(const DuplicateFinderOptions& options, const runtime::CancelFlag* flag,
                            const DuplicateWalkLimits& limits, CandidateTable& files,
                            DuplicateGrouping& grouping) {
  ScanFlags flags;
  for (const fs::path& folder : options.folders) {
    if (is_stopped(flag)) {
      return false;
    }
    if (auto unreadable = runtime::check_folder_readable(folder)) {
      grouping.folder_errors.push_back(std::move(unreadable->message));
      continue;
    }
    const std::size_t before = files.size();
    if (auto failure = walk_duplicate_candidates(folder, options, limits, files, flags)) {
      grouping.folder_errors.push_back(std::move(*failure));
      files.truncate(before);
    }
  }
  grouping.walk_budget_hit = flags.walk_budget_hit;
  grouping.matched_cap_hit = flags.matched_cap_hit;
  return true;
}

// Identity stage: one file reached by two paths is one candidate; the first path met stays.
void keep_first_path_per_file(CandidateTable& files) {
  // Positions sorted by identity, the first met first: in each run of one identity, all but
  // the first position go.
  std::vector<std::uint32_t> order(files.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::tie(files[a].identity, a) < std::tie(files[b].identity, b);
  });
  std::vector<bool> is_repeat(files.size(), false);
  for (size_t k = 1; k < order.size(); ++k) {
    if (files[order[k]].identity == files[order[k - 1]].identity) {
      is_repeat[order[k]] = true;
    }
  }
  order = {};
  files.keep_unmarked(is_repeat);
}

// The report before file i of n is compared. One update serves every report of a scan, so
// its texts keep their room from one file to the next.
class CompareSteps {
 public:
  CompareSteps(const jobs::ProgressSink* sink, const CandidateTable& files)
      : sink_(sink), files_(files), n_(files.size()) {
    update_.total_files = static_cast<std::uint32_t>(n_);
    update_.current_file.emplace();
  }

  void report(size_t i) {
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
    files_.path_into(i, path_);
    if (text::is_valid_utf8(path_)) {
      update_.current_file->assign(path_);
    } else {
      *update_.current_file = text::to_valid_utf8_lossy(path_);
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
  const CandidateTable& files_;
  size_t n_;
  std::string path_;
  jobs::JobProgress update_;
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

  void move_groups_to(const CandidateTable& files,
                      std::vector<std::vector<DuplicateCandidate>>& groups) {
    list_of_key_ = {};
    for (const List& list : lists_) {
      if (list.count < 2) {
        continue;
      }
      std::vector<DuplicateCandidate>& group = groups.emplace_back();
      group.reserve(list.count);
      for (size_t file = list.first; file != kEnd; file = next_[file]) {
        group.push_back(files.candidate(file));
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
void group_by(const CandidateTable& files, const runtime::CancelFlag* flag,
              const jobs::ProgressSink* sink, KeyOf key_of, bool& stopped,
              std::vector<std::vector<DuplicateCandidate>>& groups) {
  KeyedDuplicateLists<Key> lists(files.size());
  CompareSteps steps(sink, files);
  for (size_t i = 0; i < files.size(); ++i) {
    if (is_stopped(flag)) {
      stopped = true;
      return;
    }
    steps.report(i);
    lists.add(key_of(files, i), i);
  }
  lists.move_groups_to(files, groups);
}

// The keyed files in lists of one digest, two or more to a list, each in list order and the
// lists in the order of their first file. Sorted rather than hashed: a position per keyed file
// is all it holds.
std::vector<std::vector<size_t>> equal_digest_lists(const StagedContentKeys& keys, size_t n) {
  std::vector<size_t> keyed;
  for (size_t i = 0; i < n; ++i) {
    if (keys.fate(i) == StagedContentKeys::Fate::keyed) {
      keyed.push_back(i);
    }
  }
  std::sort(keyed.begin(), keyed.end(), [&](size_t a, size_t b) {
    return std::tie(keys.digest(a), a) < std::tie(keys.digest(b), b);
  });
  std::vector<std::vector<size_t>> lists;
  for (size_t k = 0; k < keyed.size();) {
    size_t end = k + 1;
    while (end < keyed.size() && keys.digest(keyed[end]) == keys.digest(keyed[k])) {
      ++end;
    }
    if (end - k > 1) {
      lists.emplace_back(keyed.begin() + static_cast<std::ptrdiff_t>(k),
                         keyed.begin() + static_cast<std::ptrdiff_t>(end));
    }
    k = end;
  }
  std::sort(lists.begin(), lists.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return lists;
}

// Key stage for the content method: the staged keys, worked out on other threads while this
// one reports each file once as many files are compared to the end; then the lists of equal
// digests, the keys let go before the groups are made. A file whose content could not be read
// is a compare failure and in no group.
void group_by_content(const CandidateTable& files, const runtime::CancelFlag* flag,
                      const jobs::ProgressSink* sink, bool& stopped, DuplicateGrouping& grouping) {
  std::vector<std::vector<size_t>> lists;
  {
    StagedContentKeys keys(files, flag);
    bool is_done = false;
    {
      const std::jthread stages([&] { is_done = keys.run(); });
      CompareSteps steps(sink, files);
      for (size_t i = 0; i < files.size() && sink != nullptr; ++i) {
        if (is_stopped(flag)) {
          stopped = true;
          break;
        }
        if (!keys.resolved().wait_past(i)) {
          break;
        }
        steps.report(i);
      }
    }
    if (!is_done || stopped) {
      stopped = true;
      return;
    }
    for (const auto& [i, failure] : keys.failures()) {
      grouping.compare_failures.push_back(display_name(fs::path(files.name(i))) + " (" +
                                          failure + ")");
    }
    lists = equal_digest_lists(keys, files.size());
  }
  grouping.groups.reserve(lists.size());
  for (const std::vector<size_t>& list : lists) {
    std::vector<DuplicateCandidate>& group = grouping.groups.emplace_back();
    group.reserve(list.size());
    for (const size_t i : list) {
      group.push_back(files.candidate(i));
    }
  }
}

}  // namespace

Result<DuplicateGrouping> group_duplicates(const DuplicateFinderOptions& options,
                                           const jobs::ProgressSink* sink,
                                           const runtime::CancelFlag* flag,
                                           const DuplicateWalkLimits& limits) {
  report(sink, jobs::progress_at("Scanning folders...", 0.1F));
  DuplicateGrouping grouping;
  CandidateTable files;
  if (!walk_duplicate_folders(options, flag, limits, files, grouping)) {
    return make_error(kTaskStoppedText);
  }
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
          [](const CandidateTable& table, size_t i) { return text::ascii_lower(table.name(i)); },
          stopped, grouping.groups);
      break;
    case DuplicateCompareMethod::size:
      group_by<std::uint64_t>(
          files, flag, sink, [](const CandidateTable& table, size_t i) { return table[i].size; },
          stopped, grouping.groups);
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
