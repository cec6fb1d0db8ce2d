// The page protocol's lookup rule, content types and decompression, on a small table.
#include "page_host/asset_server.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel::page_host {
namespace {

// Compresses the text as one complete brotli stream. The size variable goes in as the capacity of
// the output buffer and comes back as the number of bytes written, which is why the string is cut
// to it afterwards.
std::string brotli(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A sorted table over owned compressed bytes.
class SmallTable {
 public:
  explicit SmallTable(std::vector<std::pair<std::string, std::string>> files) {
    // Pairs compare by their first member, so this orders the table by path whatever order the
    // test lists its files in.
    std::sort(files.begin(), files.end());
    for (auto& [path, bytes] : files) {
      paths_.push_back(path);
      compressed_.push_back(brotli(bytes));
      sizes_.push_back(bytes.size());
    }
    // The assets are built in a second pass, once the vectors have stopped growing. Another
    // push_back could move the strings, and anything an Asset refers to inside them would be left
    // dangling.
    for (size_t i = 0; i < paths_.size(); ++i) {
      assets_.push_back(Asset{.path = paths_[i], .compressed = compressed_[i],
                              .size_bytes = sizes_[i], .sha256_hex = ""});
    }
  }
  std::span<const Asset> assets() const { return assets_; }

 private:
  // These vectors own the data behind assets_, so they must not change after construction and the
  // table must outlive every lookup result taken from it.
  std::vector<std::string> paths_;
  std::vector<std::string> compressed_;
  std::vector<size_t> sizes_;
  std::vector<Asset> assets_;
};

TEST(AssetServer, FollowsTheServingRule) {
  const SmallTable table({{"/index.html", "<doc>"},
                          {"/assets/app-1.js", "js"},
                          {"/about.html", "about"},
                          {"/guide/index.html", "guide"}});
  struct Case {
    const char* name;
    const char* request;
    const char* expected_key;
    // No value means the lookup succeeded silently. This is what separates a request for the
    // document itself from a fallback to it, as both give /index.html.
    std::optional<std::string> expected_warning;
  };
  // Together the rows fix the rule: the query is cut, one leading slash is dropped, and then the
  // exact path, the path with .html and the path with /index.html can match. For example, /guide
  // matches neither /guide nor /guide.html in this table, so it gives /guide/index.html. With
  // //assets/app-1.js one slash remains after the drop, so no key fits and the warning shows the
  // remaining slash.
  const Case cases[] = {
      {.name = "root", .request = "/", .expected_key = "/index.html", .expected_warning = {}},
      {.name = "empty", .request = "", .expected_key = "/index.html", .expected_warning = {}},
      {.name = "exact asset", .request = "/assets/app-1.js", .expected_key = "/assets/app-1.js",
       .expected_warning = {}},
      {.name = "query dropped", .request = "/assets/app-1.js?v=2#x",
       .expected_key = "/assets/app-1.js", .expected_warning = {}},
      {.name = "without leading slash", .request = "assets/app-1.js",
       .expected_key = "/assets/app-1.js", .expected_warning = {}},
      {.name = ".html added", .request = "/about", .expected_key = "/about.html",
       .expected_warning = {}},
      {.name = "/index.html added", .request = "/guide", .expected_key = "/guide/index.html",
       .expected_warning = {}},
      {.name = "unknown falls back", .request = "/settings", .expected_key = "/index.html",
       .expected_warning = "Asset `settings` not found; fallback to index.html"},
      {.name = "only one slash dropped", .request = "//assets/app-1.js",
       .expected_key = "/index.html",
       .expected_warning = "Asset `/assets/app-1.js` not found; fallback to index.html"},
      {.name = "case matters", .request = "/ASSETS/app-1.js", .expected_key = "/index.html",
       .expected_warning = "Asset `ASSETS/app-1.js` not found; fallback to index.html"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const AssetLookup lookup = find_asset(table.assets(), item.request);
    // This has to be an ASSERT, because the next check dereferences the pointer.
    ASSERT_NE(lookup.asset, nullptr);
    EXPECT_EQ(lookup.asset->path, item.expected_key);
    EXPECT_EQ(lookup.warning, item.expected_warning);
  }
}

// Without /index.html the fallback has nothing to return, so the asset is null while the warning
// reads the same as for a successful fallback. A caller has to test the pointer and cannot tell
// the two apart by the text.
TEST(AssetServer, FailsWhenEvenTheDocumentIsMissing) {
  const SmallTable table(std::vector<std::pair<std::string, std::string>>{{"/assets/app-1.js", "js"}});
  const AssetLookup lookup = find_asset(table.assets(), "/missing");
  EXPECT_EQ(lookup.asset, nullptr);
  EXPECT_EQ(lookup.warning, "Asset `missing` not found; fallback to index.html");
}

TEST(AssetServer, GivesContentTypesThatFitTheFile) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // The last extension decides, so index.js.map is JSON and not a script. Its letter case is
  // ignored, as logo.SVG shows, and it must match in full: .woff2x is not taken for .woff2. A
  // missing or unknown extension gives the generic binary type.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-BB2ObaR2.js", "text/javascript; charset=utf-8"},
      {"/assets/index-C9JIBvzD.css", "text/css; charset=utf-8"},
      {"/assets/inter-latin-400-normal-x.woff2", "font/woff2"},
      {"/assets/inter-latin-400-normal-x.woff", "font/woff"},
      {"/assets/index.js.map", "application/json"},
      {"/assets/logo.SVG", "image/svg+xml"},
      {"/assets/picture.png", "image/png"},
      {"/assets/blob", "application/octet-stream"},
      {"/assets/file.woff2x", "application/octet-stream"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.path);
    EXPECT_EQ(content_type_for(item.path), item.expected);
  }
}

TEST(AssetServer, RefusesDamagedOrMisSizedStreams) {
  const std::string compressed = brotli("hello world");
  // The declared size is the length after decompression, and "hello world" has 11 bytes. This
  // asset must pass first, or the failures below would prove nothing about the size or the cut.
  const Asset good{.path = "/a.txt", .compressed = compressed, .size_bytes = 11, .sha256_hex = ""};
  ASSERT_TRUE(decompress_asset(good).ok());
  EXPECT_EQ(*decompress_asset(good), "hello world");

  // The stream here is intact and only the declared size is wrong, once below the real 11 bytes
  // and once above it. Both directions must fail, so neither a cut-off result nor a short one is
  // passed on.
  const Asset too_short{.path = "/a.txt", .compressed = compressed, .size_bytes = 5,
                        .sha256_hex = ""};
  const Asset too_long{.path = "/a.txt", .compressed = compressed, .size_bytes = 20,
                       .sha256_hex = ""};
  // Half a stream with the right declared size covers the other case, where the decoder runs out
  // of input before the end of the stream.
  const std::string cut = compressed.substr(0, compressed.size() / 2);
  const Asset truncated{.path = "/a.txt", .compressed = cut, .size_bytes = 11, .sha256_hex = ""};
  // All three must give the same text, which names the asset's path but not the kind of damage.
  for (const Asset* bad : {&too_short, &too_long, &truncated}) {
    const auto result = decompress_asset(*bad);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "The built-in page file /a.txt is damaged.");
  }
}

}  // namespace
}  // namespace corvanthel::page_host
