// BLAKE3 digests of whole files, read through the platform's file layer.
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

// 64 lower-case hexadecimal characters, or "Could not read {path}: {system text}". Only a
// regular file is read (a link or a FIFO is refused); 64 KiB at a time.
Result<std::string> hash_file_contents(const std::filesystem::path& path);

// The same for a file already open.
Result<std::string> hash_open_file(const platform::FileHandle& file);

// The 32 bytes the hexadecimal text spells, for holding many of them.
using ContentDigest = std::array<std::uint8_t, 32>;
Result<ContentDigest> digest_file_contents(const std::filesystem::path& path);

// The "Could not read {path}: {system text}" sentence.
std::string read_failure_text(const std::filesystem::path& path, int error_number);

}  // namespace corvanthel::tools
