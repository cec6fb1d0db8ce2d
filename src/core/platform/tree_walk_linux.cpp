// The folder walk on Linux: getdents64 and statx on the folder's descriptor, openat2 refusing
// links and mounts; with helpers, a pool of threads reads folders ahead of the visitor.
#include "core/platform/tree_walk.hpp"

#include "core/platform/stat_linux.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvanthel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kListBufferBytes = 32 * 1024;
constexpr std::size_t kMostWalkHelpers = 7;
// Entries read but not yet passed by the visitor; past this the helpers wait. Each is held
// with its name and status until passed; a few thousand keep every helper busy.
constexpr std::size_t kMostEntriesAhead = 4096;

struct Classified {
  TreeEntryKind kind = TreeEntryKind::unreadable;
  FileStatus status;
};

// One entry's class from statx on its folder's descriptor. The seam is asked with the entry's
// path when one is given.
Classified classify_entry(int folder_fd, const std::string& name, std::uint64_t root_device,
                          const fs::path* seam_path) {
  Classified out;
  FileFault fault;
  if (seam_path != nullptr && is_file_fault_set()) {
    fault = ask_file_fault(FileOperation::stat, *seam_path);
  }
  if (fault.error_number != 0) {
    out.status.error_number = fault.error_number;
    return out;
  }
  struct statx info {};
  if (::statx(folder_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
              &info) != 0) {
    out.status.error_number = errno;
    return out;
  }
  FileStatus& status = out.status;
  status.kind = kind_of_mode(info.stx_mode);
  status.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  if (fault.is_other_device) {
    status.device = ~status.device;
  }
  status.inode = info.stx_ino;
  status.size_bytes = info.stx_size;
  status.modified_seconds = info.stx_mtime.tv_sec;
  status.modified_nanoseconds = info.stx_mtime.tv_nsec;
  status.changed_seconds = info.stx_ctime.tv_sec;
  status.changed_nanoseconds = info.stx_ctime.tv_nsec;
  status.owner_id = info.stx_uid;
  status.mode = static_cast<std::uint32_t>(info.stx_mode) & 07777U;
  switch (status.kind) {
    case FileKind::regular:
      out.kind = TreeEntryKind::regular;
      break;
    case FileKind::symlink:
      out.kind = TreeEntryKind::link;
      break;
    case FileKind::directory: {
      const bool is_mount_root = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                                 (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
      out.kind = is_mount_root || status.device != root_device ? TreeEntryKind::mount_point
                                                               : TreeEntryKind::folder;
      break;
    }
    default:
      out.kind = TreeEntryKind::other;
      break;
  }
  return out;
}

// Opens one child folder: no link, no other mount. -1 with errno; EXDEV when the child turned
// out to be a mount point.
int open_child_folder(int parent, const std::string& name, std::uint64_t root_device) {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
  const long fd = ::syscall(SYS_openat2, parent, name.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) {
    return static_cast<int>(fd);
  }
  const int plain = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (plain < 0) {
    return -1;
  }
  struct stat info {};
  if (::fstat(plain, &info) != 0 || static_cast<std::uint64_t>(info.st_dev) != root_device) {
    ::close(plain);
    errno = EXDEV;
    return -1;
  }
  return plain;
}

// Every name of the open folder but "." and "..", in listing order; 0 or the errno.
int read_folder_names(int fd, char* buffer, std::vector<std::string>& names) {
  while (true) {
    const ssize_t read = ::getdents64(fd, buffer, kListBufferBytes);
    if (read < 0) {
      return errno;
    }
    if (read == 0) {
      return 0;
    }
    for (ssize_t at = 0; at < read;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view entry_name(entry->d_name);
      if (entry_name != "." && entry_name != "..") {
        names.emplace_back(entry_name);
      }
    }
  }
}

// The path text becomes the entry's: the folder's own text, a separator unless it ends in one
// (or is empty), and the name, as joining paths would give it.
void set_entry_path(std::string& path, std::size_t folder_size, std::string_view name) {
  path.resize(folder_size);
  if (!path.empty() && path.back() != '/') {
    path.push_back('/');
  }
  path.append(name);
}

// The walk on the calling thread alone: each folder is opened and listed when the visitor
// enters it, and each entry classified just before the visitor meets it.
class SequentialWalk {
 public:
  SequentialWalk(const fs::path& root, const TreeVisitor& visitor)
      : visitor_(visitor), path_(root.native()), buffer_(new char[kListBufferBytes]) {}
  SequentialWalk(const SequentialWalk&) = delete;
  SequentialWalk& operator=(const SequentialWalk&) = delete;
  ~SequentialWalk() {
    for (std::size_t level = 0; level < open_; ++level) {
      ::close(frames_[level].fd);
    }
  }

  // Walks from an open folder descriptor, which it takes over.
  int run(int root_fd, std::uint64_t device) {
    device_ = device;
    if (const int error = push(root_fd, path_.size(), 1); error != 0) {
      return error;
    }
    while (open_ > 0) {
      Frame& frame = frames_[open_ - 1];
      if (frame.next == frame.names.size()) {
        pop();
        continue;
      }
      const std::string& name = frame.names[frame.next++];
      set_entry_path(path_, frame.path_size, name);
      const fs::path seam_path = is_file_fault_set() ? entry_path() : fs::path();
      const Classified classified = classify_entry(frame.fd, name, device_, &seam_path);
      const WalkStep step = visitor_.entry(TreeEntry{.path_text = path_,
                                                     .name = name,
                                                     .kind = classified.kind,
                                                     .status = classified.status,
                                                     .depth = frame.depth});
      if (step == WalkStep::stop) {
        return 0;
      }
      if (classified.kind != TreeEntryKind::folder || step != WalkStep::go_on ||
          frame.depth > visitor_.deepest_entered_folder) {
        continue;
      }
      if (!enter(frame.fd, name, frame.depth + 1)) {
        return 0;
      }
    }
    return 0;
  }

 private:
  // One open folder. Frames are kept for reuse, so their name lists keep their room.
  struct Frame {
    int fd = -1;
    std::vector<std::string> names;
    std::size_t next = 0;
    std::size_t path_size = 0;  // the folder's own length in the walk's path text
    std::size_t depth = 0;
  };

  fs::path entry_path() const { return fs::path(path_); }

  // Opens and lists the folder entry just visited; false when the visitor stops the walk.
  bool enter(int parent, const std::string& name, std::size_t depth) {
    int error = 0;
    if (is_file_fault_set()) {
      error = ask_file_fault(FileOperation::list, entry_path()).error_number;
    }
    if (error == 0) {
      const int fd = open_child_folder(parent, name, device_);
      if (fd < 0) {
        error = errno;
        if (error == EXDEV) {
          return true;  // became a mount point: never entered
        }
      } else {
        error = push(fd, path_.size(), depth);
      }
    }
    if (error != 0 && visitor_.folder_error &&
        visitor_.folder_error(entry_path(), error) == WalkStep::stop) {
      return false;
    }
    return true;
  }

  // Takes the folder descriptor and reads every name into a new top frame. Gives 0 or the
  // errno; on an error the descriptor is closed and no frame added.
  int push(int fd, std::size_t path_size, std::size_t depth) {
    if (open_ == frames_.size()) {
      frames_.emplace_back();
    }
    Frame& frame = frames_[open_];
    frame.names.clear();
    frame.next = 0;
    if (const int error = read_folder_names(fd, buffer_.get(), frame.names); error != 0) {
      ::close(fd);
      return error;
    }
    frame.fd = fd;
    frame.path_size = path_size;
    frame.depth = depth;
    ++open_;
    return 0;
  }

  void pop() {
    --open_;
    ::close(frames_[open_].fd);
    frames_[open_].fd = -1;
  }

  const TreeVisitor& visitor_;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  std::vector<Frame> frames_;
  std::size_t open_ = 0;
  std::uint64_t device_ = 0;
};

// A folder of the parallel walk, from the moment its entry was read. Its descriptor stays open
// while children wait to be opened from it.
struct WalkNode;
using WalkNodePtr = std::shared_ptr<WalkNode>;

struct ReadEntry {
  std::string name;
  TreeEntryKind kind = TreeEntryKind::unreadable;
  FileStatus status;
  WalkNodePtr child;  // a folder the walk may enter
};

struct WalkNode {
  enum class State { waiting = 1, reading, read, failed };

  WalkNode() = default;
  WalkNode(const WalkNode&) = delete;
  WalkNode& operator=(const WalkNode&) = delete;
  ~WalkNode() {
    if (fd >= 0) {
      ::close(fd);
    }
  }

  WalkNodePtr parent;  // held until this folder is opened
  std::string name;
  std::vector<std::uint32_t> position;  // entry indexes from the root; they sort in walk order
  State state = State::waiting;
  bool is_dropped = false;  // the visitor will never enter it
  int error_number = 0;     // when failed
  int fd = -1;
  std::size_t unopened_children = 0;
  std::vector<ReadEntry> entries;
};

struct WalkOrder {
  bool operator()(const WalkNodePtr& a, const WalkNodePtr& b) const {
    return a->position < b->position;
  }
};

// What reading one node gave, before it is published: its descriptor (-1 once closed), the
// errno of a failure, its entries and how many of them are folders to enter.
struct ReadFolder {
  int fd = -1;
  int error = 0;
  std::vector<ReadEntry> entries;
  std::size_t child_count = 0;
};

// Opens the node (below its parent; the root comes open) and lists and classifies its entries;
// a folder among them down to `deepest_entered` becomes a waiting child. Touches nothing
// another thread may change: the node is this reader's until it is published.
ReadFolder read_folder(const WalkNodePtr& node, char* buffer, std::uint64_t device,
                       std::size_t deepest_entered) {
  ReadFolder read{.fd = node->fd};
  if (node->parent) {
    read.fd = open_child_folder(node->parent->fd, node->name, device);
    if (read.fd < 0) {
      read.error = errno;
    }
  }
  if (read.error == 0) {
    std::vector<std::string> names;
    read.error = read_folder_names(read.fd, buffer, names);
    if (read.error == 0) {
      read.entries.reserve(names.size());
      const std::size_t depth = node->position.size() + 1;
      const bool are_folders_entered = depth <= deepest_entered;
      for (std::string& name : names) {
        Classified classified = classify_entry(read.fd, name, device, nullptr);
        ReadEntry& entry = read.entries.emplace_back(ReadEntry{
            .name = std::move(name), .kind = classified.kind, .status = classified.status});
        if (entry.kind == TreeEntryKind::folder && are_folders_entered) {
          entry.child = std::make_shared<WalkNode>();
          entry.child->parent = node;
          entry.child->name = entry.name;
          entry.child->position = node->position;
          entry.child->position.push_back(static_cast<std::uint32_t>(read.entries.size() - 1));
          ++read.child_count;
        }
      }
    }
  }
  if (read.error != 0 && read.fd >= 0) {
    ::close(read.fd);
    read.fd = -1;
  }
  return read;
}

// The walk with helper threads. Every folder entry becomes a node waiting to be read; helpers
// read the waiting node first in walk order, so the one the visitor needs next is always read
// or being read. When the visitor reaches a node nobody took yet, it reads it itself. Under
// one mutex: the waiting set, every node's state, descriptor, children count and entries
// until read, and the count of entries ahead.
class ParallelWalk {
 public:
  ParallelWalk(const fs::path& root, const TreeVisitor& visitor, std::size_t helpers)
      : visitor_(visitor),
        path_(root.native()),
        most_helpers_(std::min(helpers, kMostWalkHelpers)),
        buffer_(new char[kListBufferBytes]) {}
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;
  ~ParallelWalk() {
    {
      const std::lock_guard lock(mutex_);
      is_ending_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& helper : helpers_) {
      helper.join();
    }
    // Children waiting to be opened still hold their parents.
    for (const WalkNodePtr& node : waiting_) {
      node->parent.reset();
    }
  }

  int run(int root_fd, std::uint64_t device) {
    device_ = device;
    auto root = std::make_shared<WalkNode>();
    root->fd = root_fd;
    root->state = WalkNode::State::reading;
    read_node(root, buffer_.get());
    if (root->state == WalkNode::State::failed) {
      return root->error_number;
    }
    stack_.push_back(Frame{.node = std::move(root), .next = 0, .path_size = path_.size()});
    start_helper_if_useful();
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.node->entries.size()) {
        pop();
        continue;
      }
      ReadEntry& entry = frame.node->entries[frame.next++];
      set_entry_path(path_, frame.path_size, entry.name);
      const WalkStep step = visitor_.entry(TreeEntry{.path_text = path_,
                                                     .name = entry.name,
                                                     .kind = entry.kind,
                                                     .status = entry.status,
                                                     .depth = stack_.size()});
      if (step == WalkStep::stop) {
        return 0;
      }
      if (!entry.child) {
        continue;
      }
      WalkNodePtr child = std::move(entry.child);
      if (step != WalkStep::go_on) {
        const std::lock_guard lock(mutex_);
        drop(child);
        continue;
      }
      await(child);
      if (child->state == WalkNode::State::failed) {
        if (child->error_number != EXDEV && visitor_.folder_error &&
            visitor_.folder_error(fs::path(path_), child->error_number) == WalkStep::stop) {
          return 0;
        }
        continue;  // EXDEV: became a mount point, never entered
      }
      stack_.push_back(Frame{.node = std::move(child), .next = 0, .path_size = path_.size()});
      start_helper_if_useful();
    }
    return 0;
  }

 private:
  struct Frame {
    WalkNodePtr node;
    std::size_t next = 0;
    std::size_t path_size = 0;
  };

  // Reads one node taken for reading (read_folder), then publishes it: its entries, and its
  // folders as waiting children.
  void read_node(const WalkNodePtr& node, char* buffer) {
    ReadFolder read = read_folder(node, buffer, device_, visitor_.deepest_entered_folder);
    const std::lock_guard lock(mutex_);
    node->fd = read.fd;
    if (node->parent) {
      WalkNode& parent = *node->parent;
      --parent.unopened_children;
      close_if_done(parent);
      node->parent.reset();
    }
    if (read.error != 0) {
      node->state = WalkNode::State::failed;
      node->error_number = read.error;
    } else if (node->is_dropped) {
      node->state = WalkNode::State::read;
      read.entries.clear();
    } else {
      node->state = WalkNode::State::read;
      node->unopened_children = read.child_count;
      entries_ahead_ += read.entries.size();
      for (const ReadEntry& entry : read.entries) {
        if (entry.child) {
          waiting_.insert(entry.child);
        }
      }
      node->entries = std::move(read.entries);
      if (read.child_count > 0) {
        work_ready_.notify_all();
      }
    }
    close_if_done(*node);
    if (node.get() == awaited_) {
      node_ready_.notify_one();
    }
  }

  // Closes a read folder none of whose children waits to be opened.
  static void close_if_done(WalkNode& node) {
    if (node.state == WalkNode::State::read && node.unopened_children == 0 && node.fd >= 0) {
      ::close(node.fd);
      node.fd = -1;
    }
  }

  // The visitor will never enter the node: nothing below it is read or kept.
  void drop(const WalkNodePtr& node) {
    node->is_dropped = true;
    switch (node->state) {
      case WalkNode::State::waiting: {
        waiting_.erase(node);
        WalkNode& parent = *node->parent;
        --parent.unopened_children;
        close_if_done(parent);
        node->parent.reset();
        break;
      }
      case WalkNode::State::read: {
        for (ReadEntry& entry : node->entries) {
          if (entry.child) {
            drop(entry.child);
          }
        }
        release_entries(*node);
        break;
      }
      case WalkNode::State::reading:  // its reader lets it go
      case WalkNode::State::failed:
        break;
    }
  }

  // Until the node is read: by the caller when nobody took it yet, else by its helper.
  void await(const WalkNodePtr& node) {
    std::unique_lock lock(mutex_);
    if (node->state == WalkNode::State::waiting) {
      waiting_.erase(node);
      node->state = WalkNode::State::reading;
      lock.unlock();
      read_node(node, buffer_.get());
      return;
    }
    // A helper reads it: meanwhile the caller reads the next waiting node rather than idle.
    awaited_ = node.get();
    while (node->state == WalkNode::State::reading) {
      if (!waiting_.empty() && entries_ahead_ < kMostEntriesAhead) {
        const WalkNodePtr next = *waiting_.begin();
        waiting_.erase(waiting_.begin());
        next->state = WalkNode::State::reading;
        lock.unlock();
        read_node(next, buffer_.get());
        lock.lock();
        continue;
      }
      node_ready_.wait(lock);
    }
    awaited_ = nullptr;
  }

  void pop() {
    const WalkNodePtr node = std::move(stack_.back().node);
    stack_.pop_back();
    const std::lock_guard lock(mutex_);
    release_entries(*node);
  }

  // The node's entries no longer count ahead; helpers held back by the bound may go on. Under
  // the mutex.
  void release_entries(WalkNode& node) {
    const bool was_full = entries_ahead_ >= kMostEntriesAhead;
    entries_ahead_ -= node.entries.size();
    node.entries.clear();
    if (was_full && entries_ahead_ < kMostEntriesAhead) {
      work_ready_.notify_all();
    }
  }

  // One more helper while more folders wait than the helpers and the visitor could take.
  void start_helper_if_useful() {
    if (helpers_.size() >= most_helpers_) {
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      if (waiting_.size() <= helpers_.size() + 1) {
        return;
      }
    }
    helpers_.emplace_back([this] { help(); });
  }

  void help() {
    const std::unique_ptr<char[]> buffer(new char[kListBufferBytes]);
    std::unique_lock lock(mutex_);
    while (true) {
      work_ready_.wait(lock, [&] {
        return is_ending_ || (!waiting_.empty() && entries_ahead_ < kMostEntriesAhead);
      });
      if (is_ending_) {
        return;
      }
      const WalkNodePtr node = *waiting_.begin();
      waiting_.erase(waiting_.begin());
      node->state = WalkNode::State::reading;
      lock.unlock();
      read_node(node, buffer.get());
      lock.lock();
    }
  }

  const TreeVisitor& visitor_;
  std::string path_;
  std::size_t most_helpers_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t device_ = 0;
  std::vector<Frame> stack_;
  std::vector<std::thread> helpers_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable node_ready_;
  std::set<WalkNodePtr, WalkOrder> waiting_;
  std::size_t entries_ahead_ = 0;
  const WalkNode* awaited_ = nullptr;
  bool is_ending_ = false;
};

int walk_from(int root_fd, const fs::path& root, const TreeVisitor& visitor,
              std::size_t helpers) {
  struct stat root_info {};
  if (::fstat(root_fd, &root_info) != 0) {
    const int error = errno;
    ::close(root_fd);
    return error;
  }
  const auto device = static_cast<std::uint64_t>(root_info.st_dev);
  if (helpers == 0 || is_file_fault_set()) {
    SequentialWalk walk(root, visitor);
    return walk.run(root_fd, device);
  }
  ParallelWalk walk(root, visitor, helpers);
  return walk.run(root_fd, device);
}

}  // namespace

std::size_t usable_core_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

std::size_t default_walk_helpers() {
  return std::min(usable_core_count() - 1, kMostWalkHelpers);
}

int walk_tree(const fs::path& root, const TreeVisitor& visitor, std::size_t helpers) {
  if (const int injected = ask_file_fault(FileOperation::list, root).error_number;
      injected != 0) {
    return injected;
  }
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    return errno;
  }
  return walk_from(root_fd, root, visitor, helpers);
}

int walk_tree(const FileHandle& root, const TreeVisitor& visitor, std::size_t helpers) {
  if (const int injected = ask_file_fault(FileOperation::list, root.path()).error_number;
      injected != 0) {
    return injected;
  }
  // A description of its own, so the handle's listing position is left alone.
  const int root_fd = ::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    return errno;
  }
  return walk_from(root_fd, root.path(), visitor, helpers);
}

}  // namespace corvanthel::platform
