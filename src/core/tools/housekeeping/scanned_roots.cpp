// The scanned folders of this process, newest first, and the descent from one of them.
#include "core/tools/housekeeping/scanned_roots.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "core/platform/files.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Enough for every location of a few scans; the oldest go first.
constexpr std::size_t kMostScannedRoots = 64;

// Keeps one list for the whole process of the folders that were scanned, each with its matching
// form, its resolved path and its identity, and opens folders for later actions from it. A scan
// has to call remember_scanned_root before an action can start from its folder. The action then
// finds the nearest remembered folder, opens the resolved path, compares the identity and goes
// down by name from that handle. With no remembered folder it starts at "/". Failures on the way
// become sentences worded by the caller's ActionTexts.
struct ScannedRootList {
  std::mutex lock;
  std::vector<ScannedRoot> roots;  // newest first
};

// Built on first use, which the language makes thread-safe. The reference itself gives no
// protection: callers take the list's lock before they touch the roots.
ScannedRootList& scanned_root_list() {
  static ScannedRootList list;
  return list;
}

// The root directory counts as a component, so "/a/b" gives 3.
std::size_t component_count(const fs::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

std::string quoted_path(const fs::path& path) { return "'" + text::path_to_text(path) + "'"; }

// The reason comes without its full stop, which is added here: "Nothing was deleted: '/a/b' is a
// link, and links are not followed."
std::string nothing_done(const ActionTexts& texts, const std::string& reason) {
  return "Nothing was " + std::string(texts.done) + ": " + reason + ".";
}

std::string open_failure_text(const fs::path& path, int error_number, const ActionTexts& texts) {
  std::string reason = platform::system_error_text(error_number);
  if (!texts.names_failed_path) {
    return reason;
  }
  // The system text may or may not end in a full stop; one is added only when it is lacking, so
  // the sentence does not end in two.
  if (!reason.empty() && reason.back() != '.') {
    reason += '.';
  }
  return "Could not open " + quoted_path(path) + ": " + reason;
}

}  // namespace

fs::path lexical_form(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  // When no absolute form can be had, the path is normalised as given and may stay relative.
  fs::path normal = (error ? path : absolute).lexically_normal();
  // Normalising keeps a trailing separator as an empty last name, which would count as a component
  // and spoil matching: "/a/x/../b/" becomes "/a/b/" and then "/a/b". The second test leaves "/"
  // as it is.
  if (!normal.has_filename() && normal.has_relative_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

// Whole components are compared, not characters, so "/a/b" does not hold "/a/bc". For "/a/b" and
// "/a/b/c/d" the answer is "c/d"; for two equal paths it is an empty path, which differs from no
// answer.
std::optional<fs::path> lexical_remainder(const fs::path& folder, const fs::path& path) {
  auto inner = path.begin();
  for (const fs::path& part : folder) {
    if (inner == path.end() || *inner != part) {
      return std::nullopt;
    }
    ++inner;
  }
  fs::path rest;
  for (; inner != path.end(); ++inner) {
    rest /= *inner;
  }
  return rest;
}

void remember_scanned_root(const fs::path& folder) {
  const auto canonical = platform::canonical_path(folder);
  if (!canonical) {
    return;
  }
  const platform::FileStatus status = platform::status_following(*canonical);
  if (status.kind != platform::FileKind::directory) {
    return;
  }
  // The path keeps the form the caller used, links and all, while the identity belongs to the
  // folder the links led to.
  ScannedRoot root{.path = lexical_form(folder),
                   .canonical = *canonical,
                   .identity = platform::identity_of(status)};
  ScannedRootList& list = scanned_root_list();
  // Taken only now, so that the file system calls above do not hold up other threads.
  const std::scoped_lock hold(list.lock);
  // The old entry goes first, because the same path may now lead to another folder. This also
  // keeps each path in the list once.
  std::erase_if(list.roots, [&](const ScannedRoot& known) { return known.path == root.path; });
  list.roots.insert(list.roots.begin(), std::move(root));
  if (list.roots.size() > kMostScannedRoots) {
    // New entries go in at the front, so cutting the end drops the oldest.
    list.roots.resize(kMostScannedRoots);
  }
}

std::optional<ScannedRoot> scanned_root_holding(const fs::path& path) {
  ScannedRootList& list = scanned_root_list();
  const std::scoped_lock hold(list.lock);
  const ScannedRoot* nearest = nullptr;
  for (const ScannedRoot& root : list.roots) {
    // With "/home/u" and "/home/u/dl" remembered, "/home/u/dl/x" belongs to the second. There are
    // no ties: two holders of equal length would be the same path, and the list holds a path once.
    if (lexical_remainder(root.path, path) &&
        (nearest == nullptr || component_count(root.path) > component_count(nearest->path))) {
      nearest = &root;
    }
  }
  if (nearest == nullptr) {
    return std::nullopt;
  }
  // A copy, since the pointer is good only while the lock is held.
  return *nearest;
}

std::string descent_refusal(const platform::Descent& descent, const ActionTexts& texts) {
  const std::string at = quoted_path(descent.stopped_at);
  switch (descent.stop) {
    case platform::DescentStop::link:
      return nothing_done(texts, at + " is a link, and links are not followed");
    case platform::DescentStop::other_device:
      return nothing_done(texts, at + " is on another device than the scanned folder");
    case platform::DescentStop::outside:
      return nothing_done(texts, at + " leads out of the scanned folder");
    case platform::DescentStop::missing:
    case platform::DescentStop::not_a_folder:
      return std::string(texts.missing);
    case platform::DescentStop::system_error:
      break;
  }
  return open_failure_text(descent.stopped_at, descent.error_number, texts);
}

Result<platform::FileHandle> open_folder_below(const platform::FileHandle& start,
                                               const fs::path& relative,
                                               const ActionTexts& texts) {
  // The last argument keeps the descent on the starting folder's device; the walk from "/" passes
  // false because it has to cross mounts.
  platform::Descent descent = platform::descend_without_links(start, relative, true);
  if (!descent.folder) {
    return make_error(descent_refusal(descent, texts));
  }
  return std::move(*descent.folder);
}

Result<platform::FileHandle> open_scanned_folder(const fs::path& folder,
                                                 const ActionTexts& texts) {
  const std::optional<ScannedRoot> root = scanned_root_holding(folder);
  if (!root) {
    auto top = platform::open_folder_nofollow("/");
    if (!top) {
      return make_error(open_failure_text("/", top.error_number, texts));
    }
    platform::Descent descent =
        platform::descend_without_links(*top, folder.relative_path(), false);
    if (!descent.folder) {
      return make_error(descent_refusal(descent, texts));
    }
    return std::move(*descent.folder);
  }
  // Prepared once for both refusals below: a path that now meets a link or a non-folder, and a
  // folder with another identity.
  const std::string changed =
      nothing_done(texts, quoted_path(root->path) + " is no longer the folder that was scanned");
  // The resolved path had no links left at the time of the scan, so meeting one now means that
  // something was replaced.
  auto opened = platform::open_folder_nofollow(root->canonical);
  if (!opened) {
    switch (opened.error_number) {
      case ENOENT:
        return make_error(std::string(texts.missing));
      case ELOOP:
      case ENOTDIR:
        return make_error(changed);
      default:
        return make_error(open_failure_text(root->path, opened.error_number, texts));
    }
  }
  // The identity is read from the open handle, not from the path, so the folder compared is the
  // very one the descent starts from, even if the path is changed meanwhile.
  if (platform::identity_of(platform::status_of(*opened)) != root->identity) {
    return make_error(changed);
  }
  // Named as the scan's items are, so that refusals show the user's paths.
  const platform::FileHandle start(opened->release(), root->path);
  // The remainder is always there, because scanned_root_holding chose this root by the same test.
  // It is empty when the folder is the root itself.
  return open_folder_below(start, *lexical_remainder(root->path, folder), texts);
}

}  // namespace corvanthel::tools
