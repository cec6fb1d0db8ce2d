// The path commands: sizes of picked files and showing an item in the file manager.
#include "core/tools/housekeeping/path_commands.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "core/platform/detached_launch.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/saturating.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using platform::FileKind;

// Sums the sizes of picked files and shows one item in the file manager. Each command function
// reads its arguments, passes on a reading error unchanged, and leaves the work to the plain
// function beside it. To show an item, the path is checked and made absolute, then sent as a URI
// through gdbus; when that does not succeed, xdg-open is launched on the holding folder. Nothing
// is kept between calls.
constexpr const char* kGone = "Path no longer exists.";
constexpr auto kShowItemsWait = std::chrono::seconds(3);

// The ShowItems call; true when gdbus ran and answered success within the wait.
bool show_items(const fs::path& program, const fs::path& absolute_path) {
  // The last but one argument is a list holding one quoted string. The URI can stand between the
  // single quotes because file_uri turns a quote in the path into %27, so a file name cannot end
  // the string early.
  Result<platform::Process> process = platform::Process::spawn(platform::ProcessSpec{
      .program = program,
      .args = {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
               "/org/freedesktop/FileManager1", "--method",
               "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(absolute_path) + "']", ""},
      .current_dir = std::nullopt,
  });
  if (!process) {
    return false;
  }
  platform::UniqueFd out = process->take_stdout();
  platform::UniqueFd err = process->take_stderr();
  std::string out_bytes;
  std::string err_bytes;
  // Both pipes are read together, since a child blocked on a full error pipe would never finish
  // its output. The one deadline covers both.
  const Result<bool> ended = platform::read_both_to_end(
      *process, out, err, out_bytes, err_bytes, std::chrono::steady_clock::now() + kShowItemsWait);
  // An error and a false answer are treated alike: the child is stopped and the caller goes on to
  // xdg-open.
  if (!ended || !*ended) {
    process->stop();
    return false;
  }
  const Result<platform::ExitStatus> status = process->wait();
  return status && status->exit_code == 0;
}

}  // namespace

std::int64_t stat_paths(const std::vector<fs::path>& paths) {
  std::int64_t total = 0;
  for (const fs::path& path : paths) {
    if (platform::status_following(path).kind != FileKind::regular) {
      continue;
    }
    const platform::FileStatus status = platform::status_following(path);
    if (status.kind != FileKind::none) {
      // A path listed twice is counted twice. The saturating sum stays at the limit instead of
      // overflowing the signed total.
      total = saturating_add(total, saturating_signed(status.size_bytes));
    }
  }
  return total;
}

std::string file_uri(const fs::path& absolute_path) {
  std::string uri = "file://";
  for (const char byte : absolute_path.native()) {
    const auto value = static_cast<unsigned char>(byte);
    const bool is_kept = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') ||
                         (value >= '0' && value <= '9') || value == '-' || value == '.' ||
                         value == '_' || value == '~' || value == '/';
    if (is_kept) {
      uri.push_back(byte);
    } else {
      // Room for the percent sign, two hex digits and the closing zero.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", value);
      uri += escaped;
    }
  }
  return uri;
}

Result<void> reveal_path_in_folder(const fs::path& path) {
  // Links are followed, so a link whose target is gone is answered as gone too.
  if (platform::status_following(path).kind == FileKind::none) {
    return make_error(kGone);
  }
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) {
    return make_error(kGone);
  }
  if (const auto gdbus = platform::find_executable_on_path("gdbus");
      gdbus && show_items(*gdbus, absolute)) {
    return {};
  }
  const auto opener = platform::find_executable_on_path("xdg-open");
  if (!opener) {
    return make_error(platform::system_error_text(ENOENT));
  }
  // "/home/a/b.txt" opens "/home/a". With a trailing separator, "/home/a/" opens "/home/a" itself,
  // because the parent only drops the empty last name.
  const fs::path holder = absolute.has_parent_path() ? absolute.parent_path() : absolute;
  return platform::launch_detached(platform::DetachedLaunch{
      .program = *opener, .args = {holder.string()}, .watches_this_process = false});
}

Result<Json> stat_paths_command(const commands::CommandContext& /*context*/,
                                const commands::CommandArgs& args) {
  Result<std::vector<std::string>> texts = args.paths_naming_files("paths");
  if (!texts) {
    return std::move(texts).take_error();
  }
  const std::vector<fs::path> paths(texts->begin(), texts->end());
  return Json(stat_paths(paths));
}

Result<Json> reveal_path_in_folder_command(const commands::CommandContext& /*context*/,
                                           const commands::CommandArgs& args) {
  Result<std::string> path = args.path("path", kGone);
  if (!path) {
    return std::move(path).take_error();
  }
  if (Result<void> revealed = reveal_path_in_folder(*path); !revealed) {
    return std::move(revealed).take_error();
  }
  return Json(nullptr);
}

}  // namespace corvanthel::tools
