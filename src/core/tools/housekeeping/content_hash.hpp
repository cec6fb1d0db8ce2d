// BLAKE3 digests of whole files and of parts of them, read through the platform's file layer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace corvanthel::platform {
class FileHandle;
}

namespace corvanthel::tools {

// 64 lower-case hexadecimal characters of an open file's content, read 64 KiB at a time.
Result<std::string> hash_open_file(const platform::FileHandle& file);

// The 32 bytes the hexadecimal text spells, for holding many of them; or "Could not read
// {path}: {system text}". Only a regular file is read (a link or a FIFO is refused).
using ContentDigest = std::array<std::uint8_t, 32>;
Result<ContentDigest> digest_file_contents(const std::filesystem::path& path);

// The digest of an open file's content from where it stands to the end.
Result<ContentDigest> digest_open_file(const platform::FileHandle& file);

// The digest of up to `length` bytes from the offset, fewer where the file ends first; the
// file's position is left alone.
Result<ContentDigest> digest_file_range(const platform::FileHandle& file, std::uint64_t offset,
                                        std::uint64_t length);

// The "Could not read {path}: {system text}" sentence.
std::string read_failure_text(const std::filesystem::path& path, int error_number);

}  // namespace corvanthel::tools
