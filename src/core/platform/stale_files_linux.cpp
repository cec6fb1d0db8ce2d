// Leftover removal on Linux: the folder listed through one descriptor, each name looked up and
// removed relative to it without following links.
#include "core/platform/stale_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace corvanthel::platform {
namespace {

using Clock = std::chrono::system_clock;

// Field 22 of /proc/self/stat: the start in clock ticks after boot. The name in field 2 may
// hold spaces and parentheses, so fields are counted after its last ")".
std::optional<unsigned long long> start_ticks_after_boot() {
  std::ifstream stream("/proc/self/stat");
  const std::string line((std::istreambuf_iterator<char>(stream)),
                         std::istreambuf_iterator<char>());
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return std::nullopt;
  }
  std::size_t at = name_end + 1;
  // Fields 3 to 21 come before it.
  for (int field = 3; field <= 22; ++field) {
    while (at < line.size() && line[at] == ' ') {
      ++at;
    }
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) {
      end = line.size();
    }
    if (field == 22) {
      unsigned long long ticks = 0;
      const auto read = std::from_chars(line.data() + at, line.data() + end, ticks);
      if (read.ec != std::errc() || read.ptr != line.data() + end) {
        return std::nullopt;
      }
      return ticks;
    }
    at = end;
  }
  return std::nullopt;
}

std::chrono::nanoseconds stale_since_epoch(const struct timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::optional<Clock::time_point> read_process_start_time() {
  const std::optional<unsigned long long> ticks = start_ticks_after_boot();
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  struct timespec now_real {};
  struct timespec now_boot {};
  if (!ticks || ticks_per_second <= 0 || ::clock_gettime(CLOCK_REALTIME, &now_real) != 0 ||
      ::clock_gettime(CLOCK_BOOTTIME, &now_boot) != 0) {
    return std::nullopt;
  }
  const auto booted_at = stale_since_epoch(now_real) - stale_since_epoch(now_boot);
  const auto started_after_boot = std::chrono::nanoseconds(static_cast<long long>(*ticks) *
                                                           (1'000'000'000LL / ticks_per_second));
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(booted_at + started_after_boot));
}

}  // namespace

std::optional<Clock::time_point> process_start_time() {
  static const std::optional<Clock::time_point> start = read_process_start_time();
  return start;
}

std::size_t remove_stale_files(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view name)>& is_leftover,
                               Clock::time_point before) {
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return 0;
  }
  DIR* listing = ::fdopendir(folder_fd);
  if (listing == nullptr) {
    ::close(folder_fd);
    return 0;
  }
  const auto cutoff =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch());
  std::size_t removed = 0;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !is_leftover(name)) {
      continue;
    }
    struct stat info {};
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || stale_since_epoch(info.st_mtim) >= cutoff) {
      continue;
    }
    // unlinkat removes the name itself, whatever took it since the look-up.
    if (::unlinkat(folder_fd, entry->d_name, 0) == 0) {
      ++removed;
    }
  }
  ::closedir(listing);
  return removed;
}

}  // namespace corvanthel::platform
