// File reading and atomic writing on Linux.
#include "core/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace corvanthel::platform {

namespace {

// "4 MiB", or the byte count when it is no whole number of MiB.
std::string cap_text(std::uint64_t bytes) {
  // The lower bound keeps a cap of 0 from reading as "0 MiB". 4194304 gives "4 MiB", while 1500000
  // leaves a remainder and gives "1500000 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) {
    return std::to_string(bytes / kMiB) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string system_error_text(int error_number) {
  return std::generic_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

FileRead read_whole_file(const std::filesystem::path& path, const FileReadOptions& options) {
  FileRead result;
  // With O_NOFOLLOW a link as the last component fails with ELOOP, so the caller gets an error
  // text and is_not_found stays false.
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NONBLOCK | (options.follows_last_link ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int error = errno;
    result.is_not_found = error == ENOENT;
    result.error_text = system_error_text(error);
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.error_text = system_error_text(errno);
    ::close(fd);
    return result;
  }
  // The type is taken from the open descriptor, not the path, so it describes the very file the
  // loop below reads even if the path is replaced meanwhile.
  if (!S_ISREG(info.st_mode)) {
    result.is_refused = true;
    result.error_text = "not a regular file.";
    ::close(fd);
    return result;
  }
  std::string contents;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      result.error_text = system_error_text(errno);
      ::close(fd);
      return result;
    }
    if (count == 0) {
      break;
    }
    contents.append(buffer, static_cast<size_t>(count));
    // Tested after the append, so a file of exactly max_bytes passes and one byte more is refused.
    // Memory use can exceed the cap by at most one buffer, 65536 bytes.
    if (options.max_bytes && contents.size() > *options.max_bytes) {
      result.is_refused = true;
      result.error_text = "larger than " + cap_text(*options.max_bytes) + ".";
      ::close(fd);
      return result;
    }
  }
  ::close(fd);
  // Set only after end of file was reached, so an empty file gives an empty string and a failure
  // gives no value.
  result.contents = std::move(contents);
  return result;
}

namespace {

// "." + the target's name + ".tmp-": then the writer's process id, "-" and a count.
std::string atomic_write_prefix(const std::filesystem::path& path) {
  return "." + path.filename().string() + ".tmp-";
}

bool is_decimal_field(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool is_atomic_write_temporary(const std::filesystem::path& path, std::string_view name) {
  const std::string prefix = atomic_write_prefix(path);
  // A path ending in "/" has no file name and therefore no temporaries of its own.
  if (path.filename().empty() || !name.starts_with(prefix)) {
    return false;
  }
  const std::string_view rest = name.substr(prefix.size());
  // For "a.txt" the name ".a.txt.tmp-120-3" leaves "120-3", which splits into "120" and "3".
  // "120-" fails on its empty second field, and "120-3-4" fails because "3-4" holds a dash.
  const std::size_t dash = rest.find('-');
  return dash != std::string_view::npos && is_decimal_field(rest.substr(0, dash)) &&
         is_decimal_field(rest.substr(dash + 1));
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  // Shared by all threads of the process, so two writes of one target at the same time get
  // different temporary names; the process id keeps other processes apart.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path temporary =
      path.parent_path() / (atomic_write_prefix(path) + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++));
  // O_EXCL turns a name that already exists into an error instead of writing into another writer's
  // file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    return make_error(system_error_text(errno));
  }
  size_t written = 0;
  // A write may take fewer bytes than asked, so the loop goes on from where the last one stopped.
  // Empty input skips it and still produces an empty file.
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return make_error(system_error_text(error));
    }
    written += static_cast<size_t>(count);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return make_error(system_error_text(error));
  }
  // Reached only once the flush has succeeded, so the target's name never passes to bytes that
  // failed to reach the disk. Rename cannot cross file systems, which is why the temporary sits
  // beside the target.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return make_error(system_error_text(error));
  }
  return {};
}

}  // namespace corvanthel::platform
