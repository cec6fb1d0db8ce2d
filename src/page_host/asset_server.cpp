// The page protocol's lookup rule, content types and Brotli decompression.
#include "page_host/asset_server.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

#include "core/text.hpp"

namespace corvanthel::page_host {
namespace {

// Turns a request path into an entry of the asset table, names its content type and unpacks its
// bytes. find_asset strips the path down to a name and tries its candidate keys through
// asset_by_key, a binary search, before falling back to the document. Nothing is copied or kept
// between calls: an asset pointer points into the caller's table and is valid only as long as that
// table.
constexpr std::string_view kDocumentKey = "/index.html";

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Each extension includes its dot, so ".js" does not match "a.mjs" and the order of the entries
// does not matter.
constexpr std::array kContentTypes = {
    ContentType{".html", "text/html; charset=utf-8"},
    ContentType{".htm", "text/html; charset=utf-8"},
    ContentType{".js", "text/javascript; charset=utf-8"},
    ContentType{".mjs", "text/javascript; charset=utf-8"},
    ContentType{".css", "text/css; charset=utf-8"},
    ContentType{".map", "application/json"},
    ContentType{".json", "application/json"},
    ContentType{".woff2", "font/woff2"},
    ContentType{".woff", "font/woff"},
    ContentType{".ttf", "font/ttf"},
    ContentType{".otf", "font/otf"},
    ContentType{".svg", "image/svg+xml"},
    ContentType{".png", "image/png"},
    ContentType{".jpg", "image/jpeg"},
    ContentType{".jpeg", "image/jpeg"},
    ContentType{".webp", "image/webp"},
    ContentType{".ico", "image/x-icon"},
    ContentType{".txt", "text/plain; charset=utf-8"},
    ContentType{".wasm", "application/wasm"},
};

}  // namespace

// The table must be sorted by path in plain byte order, or present entries can be missed. The
// search stops at the first path not less than the key, which may be a different one, hence the
// comparison afterwards.
const Asset* asset_by_key(std::span<const Asset> table, std::string_view key) {
  const auto found = std::lower_bound(table.begin(), table.end(), key,
                                      [](const Asset& asset, std::string_view wanted) {
                                        return asset.path < wanted;
                                      });
  if (found == table.end() || found->path != key) {
    return nullptr;
  }
  return &*found;
}

AssetLookup find_asset(std::span<const Asset> table, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (!path.empty() && path.front() == '/') {
    path.remove_prefix(1);
  }
  const std::string name = path.empty() ? std::string("index.html") : std::string(path);
  const std::string key = "/" + name;
  // The first hit wins. "/docs?x=1" is tried as "/docs", "/docs.html" and "/docs/index.html".
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (const Asset* asset = asset_by_key(table, candidate)) {
      return AssetLookup{.asset = asset, .warning = std::nullopt};
    }
  }
  // The warning is set even when the document is missing too, so callers must still test the asset
  // for null.
  return AssetLookup{
      .asset = asset_by_key(table, kDocumentKey),
      .warning = "Asset `" + name + "` not found; fallback to index.html",
  };
}

std::string_view content_type_for(std::string_view path) {
  for (const ContentType& entry : kContentTypes) {
    if (text::ascii_iends_with(path, entry.extension)) {
      return entry.type;
    }
  }
  return "application/octet-stream";
}

Result<std::string> decompress_asset(const Asset& asset) {
  std::string bytes(asset.size_bytes, '\0');
  // Passed in as the room in the buffer and changed to the number of bytes written. A stream that
  // is too long fails in the decoder; one that is too short is caught by the size comparison.
  size_t decoded_size = bytes.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.compressed.size(), reinterpret_cast<const uint8_t*>(asset.compressed.data()),
      &decoded_size, reinterpret_cast<uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size_bytes) {
    return make_error("The built-in page file " + std::string(asset.path) + " is damaged.");
  }
  return bytes;
}

}  // namespace corvanthel::page_host
