// Serving the page protocol from the asset table: the lookup rule and the content types.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "page_host/assets.hpp"

namespace corvanthel::page_host {

struct AssetLookup {
  const Asset* asset = nullptr;  // null when not even "/index.html" is present
  std::optional<std::string> warning;  // set when the request fell back to the document
};

// Finds the asset for a request path: query and fragment dropped, one leading "/" dropped
// ("" means "index.html"), then the path, path + ".html", path + "/index.html", else
// "/index.html" with a warning.
AssetLookup find_asset(std::span<const Asset> table, std::string_view request_path);

// The exact-key lookup.
const Asset* asset_by_key(std::span<const Asset> table, std::string_view key);

// A content type fitting the file name's extension.
std::string_view content_type_for(std::string_view path);

// The decompressed bytes of a Brotli stream; an error when the stream is damaged or its size
// differs from the expected one.
Result<std::string> decompress_asset(const Asset& asset);

}  // namespace corvanthel::page_host
