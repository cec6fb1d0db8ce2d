// BLAKE3 over a file or a part of it, one 64 KiB buffer.
#include "core/tools/housekeeping/content_hash.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include <blake3.h>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_reads.hpp"
#include "core/platform/files.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {

// The error number comes in as a value, so building the path text here cannot overwrite it through
// errno.
std::string read_failure_text(const std::filesystem::path& path, int error_number) {
  return "Could not read " + text::path_to_text(path) + ": " +
         platform::system_error_text(error_number);
}

namespace {

ContentDigest finalize_digest(blake3_hasher& hasher) {
  // Ties the array to the library's digest length, so a change to either size fails to compile.
  static_assert(std::tuple_size_v<ContentDigest> == BLAKE3_OUT_LEN);
  ContentDigest digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

}  // namespace

Result<ContentDigest> digest_open_file(const platform::FileHandle& file) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::array<std::byte, 65536> buffer;
  // Short reads do no harm: the digest depends on the bytes in order, not on how they were split.
  // The loop leaves the file at its end, so a second call on the same handle would hash only what
  // follows.
  while (true) {
    const std::ptrdiff_t count = platform::read_some(file, buffer);
    if (count < 0) {
      return make_error(read_failure_text(file.path(), errno));
    }
    if (count == 0) {
      break;
    }
    blake3_hasher_update(&hasher, buffer.data(), static_cast<std::size_t>(count));
  }
  return finalize_digest(hasher);
}

Result<ContentDigest> digest_file_range(const platform::FileHandle& file, std::uint64_t offset,
                                        std::uint64_t length) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::array<std::byte, 65536> buffer;
  while (length > 0) {
    // The minimum is taken in 64 bits before narrowing, so a huge length cannot wrap. A length of
    // 100000 asks for 65536 bytes, then 34464.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const std::ptrdiff_t count =
        platform::read_some_at(file, offset, std::span(buffer.data(), wanted));
    if (count < 0) {
      return make_error(read_failure_text(file.path(), errno));
    }
    // The end of the file before the full length is no error; the digest then covers only the
    // bytes found.
    if (count == 0) {
      break;
    }
    blake3_hasher_update(&hasher, buffer.data(), static_cast<std::size_t>(count));
    // Both move by the bytes actually read, so a short read resumes exactly where it stopped.
    offset += static_cast<std::uint64_t>(count);
    length -= static_cast<std::uint64_t>(count);
  }
  return finalize_digest(hasher);
}

Result<std::string> hash_open_file(const platform::FileHandle& file) {
  Result<ContentDigest> digest = digest_open_file(file);
  if (!digest) {
    return std::move(digest).take_error();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest->size() * 2);
  for (const std::uint8_t byte : *digest) {
    // High half first: the byte 0xA7 becomes "a7".
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  return hex;
}

Result<ContentDigest> digest_file_contents(const std::filesystem::path& path) {
  auto file = platform::open_regular_file(path);
  if (!file) {
    return make_error(read_failure_text(path, file.error_number));
  }
  return digest_open_file(*file);
}

}  // namespace corvanthel::tools
