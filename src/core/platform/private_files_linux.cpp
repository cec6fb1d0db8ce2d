// Private scratch folders and files on Linux: mkdtemp, open with O_EXCL and mode 0600, and
// sealed memory files.
#include "core/platform/private_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "core/platform/files.hpp"
#include "core/platform/known_folders.hpp"

namespace corvanthel::platform {

// Creates scratch folders, private files and sealed memory files for data handed to helpers. A
// PrivateTempDir owns its folder through path_: moving passes the ownership on, and an empty path
// means there is nothing to remove. The two file writers loop over partial writes and report
// failure through Result.
Result<PrivateTempDir> PrivateTempDir::create(std::string_view prefix) {
  std::string pattern = (temp_dir() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    return make_error("Could not create a private temporary folder: " +
                      system_error_text(errno));
  }
  return PrivateTempDir(std::filesystem::path(buffer.data()));
}

PrivateTempDir::~PrivateTempDir() { remove(); }

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept
    : path_(std::move(other.path_)) {
  // A moved-from path has no guaranteed value; clearing it keeps the other object's destructor
  // from deleting the folder that now belongs here.
  other.path_.clear();
}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
  // Without this test, assigning an object to itself would delete its own folder.
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void PrivateTempDir::remove() {
  if (path_.empty()) {
    return;
  }
  std::error_code ignored;
  // Runs from the destructor and from a noexcept move, so errors are dropped. The path is cleared
  // even then, and a second call does not retry.
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

namespace {

Error memory_file_failure() {
  // Reads errno, so call it directly after the failing call, before anything else can change the
  // value.
  return make_error("Could not hold a secret in memory: " + system_error_text(errno));
}

}  // namespace

Result<UniqueFd> make_memory_file(std::string_view name, std::string_view bytes) {
  // Without MFD_ALLOW_SEALING the later request for seals would be refused.
  UniqueFd file(::memfd_create(std::string(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.is_open()) {
    return memory_file_failure();
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A write that makes no progress counts as failure; retrying it could loop forever.
    if (n <= 0) {
      return memory_file_failure();
    }
    written += static_cast<size_t>(n);
  }
  // Sealing has to follow the last write, since F_SEAL_WRITE blocks further ones. F_SEAL_SEAL then
  // fixes the set of seals.
  if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
      0) {
    return memory_file_failure();
  }
  // The offset is left at the end of the data. Opening "/dev/fd/N" starts at 0, but reading the
  // inherited descriptor directly would need a seek first.
  return file;
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // When this fails nothing is unlinked, as a file already at the path is not ours. The later
  // failures do unlink, because by then this call has created the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return make_error(system_error_text(errno));
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // Saved first, because close and unlink may overwrite errno.
      const int saved = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return make_error(system_error_text(saved));
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(path.c_str());
    return make_error(system_error_text(saved));
  }
  return ok_result();
}

}  // namespace corvanthel::platform
