// Positioned reads with pread.
#include "core/platform/file_reads.hpp"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace corvanthel::platform {

// Reads with pread at a given offset, which neither uses nor moves the file's position, so reads
// at different places do not disturb each other. Interrupted calls are retried; a read may return
// fewer bytes than asked.
std::ptrdiff_t read_some_at(const FileHandle& file, std::uint64_t offset,
                            std::span<std::byte> buffer) {
  if (const int injected = ask_file_fault(FileOperation::read, file.path()).error_number;
      injected != 0) {
    errno = injected;
    return -1;
  }
  while (true) {
    const ssize_t count =
        ::pread(file.fd(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (count >= 0 || errno != EINTR) {
      return count;
    }
  }
}

}  // namespace corvanthel::platform
