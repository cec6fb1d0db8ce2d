// The built-in page: every file of the page build, Brotli-compressed, fixed at build time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace corvanthel::page_host {

struct Asset {
  std::string_view path;            // "/index.html", "/assets/..."
  std::string_view compressed;      // one Brotli stream
  size_t size_bytes = 0;            // decompressed size
  std::string_view sha256_hex;      // of the decompressed bytes
};

// The table, sorted by path. Defined by the generated source of the build.
std::span<const Asset> builtin_assets();

// "'sha256-BASE64'" of every script file, in path order. They only serve a content policy,
// which the window does not set.
std::span<const std::string_view> builtin_script_hashes();

// The default window icon: 16 x 16 pixels, 8-bit RGBA, 1,024 bytes.
std::span<const unsigned char> default_icon_rgba();

inline constexpr int kDefaultIconSize = 16;

}  // namespace corvanthel::page_host
