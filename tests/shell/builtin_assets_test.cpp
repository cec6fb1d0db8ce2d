// The built-in table against the page build it was made from.
#include "page_host/assets.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kit/test_kit.hpp"
#include "shell/app_context.hpp"
#include "page_host/asset_server.hpp"

namespace corvanthel::shell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Compares the files under this directory with builtin_assets() by path, bytes, size and hash,
// then checks that the page inside the table hangs together. Names of scripts, stylesheets, fonts
// and chunks are pulled out of the served text with regular expressions, and each is looked up in
// the same table. Whole texts come through served(), which resolves a request with find_asset and
// unpacks the result, while asset_by_key takes a table key. The directory has to exist when the
// tests run, and no test writes to it or to the table.
const fs::path kDist = CORVANTHEL_WEB_DIST_DIR;

// GLib returns a newly allocated string, so it is copied and then freed with g_free. The length is
// passed along with the pointer, so zero bytes inside a font or image are hashed like the rest.
std::string sha256_hex(const std::string& bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                           reinterpret_cast<const guchar*>(bytes.data()),
                                           bytes.size());
  std::string text = hex;
  g_free(hex);
  return text;
}

// A failed lookup is recorded with EXPECT and answered with an empty string, because the ASSERT
// macros only work in functions that return void. Callers then fail on their own searches instead
// of dereferencing a null asset.
std::string served(std::string_view request) {
  const AssetLookup lookup = find_asset(builtin_assets(), request);
  EXPECT_NE(lookup.asset, nullptr) << request;
  EXPECT_FALSE(lookup.warning) << request;
  if (lookup.asset == nullptr) {
    return {};
  }
  auto bytes = decompress_asset(*lookup.asset);
  EXPECT_TRUE(bytes.ok()) << request;
  return bytes.ok() ? *bytes : std::string();
}

TEST(BuiltinAssets, HoldEveryBuildFileByteForByteWithItsHash) {
  std::set<std::string> build_keys;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) {
      build_keys.insert("/" + fs::relative(entry.path(), kDist).generic_string());
    }
  }
  std::set<std::string> table_keys;
  for (const Asset& asset : builtin_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    table_keys.insert(std::string(asset.path));
    // The leading slash must go first: joining an absolute path with operator/ would discard kDist
    // and read from the root of the file system.
    const std::string expected = read_file(kDist / std::string(asset.path.substr(1)));
    auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes->size(), asset.size_bytes);
    // A plain comparison keeps whole binary files out of the failure message, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(*bytes == expected);
    EXPECT_EQ(asset.sha256_hex, sha256_hex(expected));
    // Compression may make a small or already packed file grow, but by less than 64 bytes: a
    // 100-byte file may take up to 163.
    EXPECT_LT(asset.compressed.size(), asset.size_bytes + 64);
  }
  // Comparing the sets catches both a build file that the table lacks and a table entry with no
  // file behind it.
  EXPECT_EQ(table_keys, build_keys);
  EXPECT_GE(table_keys.size(), 4u);
}

TEST(BuiltinAssets, StoredHashesAgreeWithSha256sum) {
  const Asset* document = asset_by_key(builtin_assets(), "/index.html");
  ASSERT_NE(document, nullptr);
  // The digest comes from a separate program here, so the stored value does not rest on the GLib
  // call in sha256_hex alone.
  const auto run = testing::run_shell("sha256sum '" + (kDist / "index.html").string() + "'");
  ASSERT_EQ(run.exit_code, 0);
  // sha256sum prints 64 hex digits and then the file name, so only the digits are compared.
  EXPECT_EQ(run.output.substr(0, 64), document->sha256_hex);
}

TEST(BuiltinAssets, DocumentHasTheShapeThePageNeeds) {
  const std::string html = served("/");
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"UTF-8\""), std::string::npos);
  EXPECT_NE(html.find("width=device-width, initial-scale=1.0"), std::string::npos);
  // The start-up frame is in the root: the first paint needs no script.
  EXPECT_NE(html.find("<div id=\"app\" data-app-state=\"starting\"><div class=\"app-shell\">"), std::string::npos);
  // The faces the start-up frame is drawn in come with the document's head, and only those.
  const std::regex preload(
      R"re(<link rel="preload" as="font" type="font/woff2" crossorigin href="(/assets/([a-z]+-latin-[0-9]+)-normal-[\w-]+\.woff2)">)re");
  // Group 1 is the table key and group 2 the face: "/assets/inter-latin-400-normal-Ab12.woff2"
  // gives "inter-latin-400". A vector is used so that order and repeats count as well.
  std::vector<std::string> preloaded;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), preload); it != std::sregex_iterator(); ++it) {
    preloaded.push_back((*it)[2].str());
    EXPECT_NE(asset_by_key(builtin_assets(), (*it)[1].str()), nullptr) << (*it)[1].str();
  }
  EXPECT_EQ(preloaded, (std::vector<std::string>{"inter-latin-400", "inter-latin-500", "inter-latin-600",
                                                 "sora-latin-600", "sora-latin-700"}));
  // The last preload link stands before the body opens, so all of them do.
  EXPECT_LT(html.rfind("rel=\"preload\""), html.find("<body>"));

  // The window title is the page's own title.
  const AppContext context = create_generated_context(builtin_assets());
  EXPECT_NE(html.find("<title>" + context.windows.at(0).title + "</title>"), std::string::npos);

  const std::regex module(R"re(<script type="module" crossorigin src="(/assets/index-[^"]+\.js)")re");
  const std::regex style(R"re(<link rel="stylesheet" crossorigin href="(/assets/index-[^"]+\.css)")re");
  std::smatch script_match;
  std::smatch style_match;
  // These must stop the test on failure, since group 1 of each match is read below. The matches
  // hold iterators into html, which therefore has to stay alive and unchanged.
  ASSERT_TRUE(std::regex_search(html, script_match, module)) << html;
  ASSERT_TRUE(std::regex_search(html, style_match, style)) << html;
  EXPECT_FALSE(served(script_match[1].str()).empty());

  // Every font the stylesheet names is in the table, Inter and Sora among them.
  const std::string css = served(style_match[1].str());
  EXPECT_NE(css.find("bulma.io v1.0.4"), std::string::npos);
  // The final 2 is optional, so both .woff2 and .woff addresses match.
  const std::regex font_url(R"(url\(/assets/([^)]+\.woff2?)\))");
  std::set<std::string> families;
  size_t fonts = 0;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), font_url);
       it != std::sregex_iterator(); ++it) {
    const std::string key = "/assets/" + (*it)[1].str();
    SCOPED_TRACE(key);
    EXPECT_NE(asset_by_key(builtin_assets(), key), nullptr);
    // The family is the text before the first hyphen: "sora-latin-600-normal-x.woff" gives "sora".
    families.insert((*it)[1].str().substr(0, (*it)[1].str().find('-')));
    ++fonts;
  }
  EXPECT_EQ(families, (std::set<std::string>{"inter", "sora"}));
  // Each face draws the text in a fallback until it is in, never blank.
  const std::regex face(R"(@font-face\{[^}]*\})");
  size_t faces = 0;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), face); it != std::sregex_iterator(); ++it) {
    EXPECT_NE(it->str().find("font-display:swap"), std::string::npos) << it->str();
    ++faces;
  }
  // 3 x 7 + 2 x 2 makes 25 faces, and two files for each make the 50 below.
  EXPECT_EQ(faces, 25u);
  EXPECT_EQ(fonts, 50u);  // Inter 3 weights x 7 subsets, Sora 2 x 2; WOFF2 and WOFF each
}

// The page's code comes in chunks: each tool's when it is opened. Every chunk a served script
// names is served from the table too, never the document in its place.
TEST(BuiltinAssets, ServeEveryChunkTheScriptsLoad) {
  // Only double-quoted names relative to the script match. Chunks lie beside each other, so
  // "./tool-Ab1.js" is looked up as "/assets/tool-Ab1.js".
  const std::regex chunk(R"re("\./([\w.-]+\.js)")re");
  size_t scripts = 0;
  std::set<std::string> named;
  for (const Asset& asset : builtin_assets()) {
    if (!asset.path.starts_with("/assets/") || !asset.path.ends_with(".js")) {
      continue;
    }
    ++scripts;
    const std::string code = served(asset.path);
    for (auto it = std::sregex_iterator(code.begin(), code.end(), chunk); it != std::sregex_iterator(); ++it) {
      named.insert("/assets/" + (*it)[1].str());
    }
  }
  // Without these lower bounds the test would pass with nothing checked if the pattern stopped
  // matching.
  EXPECT_GT(scripts, 10u);
  EXPECT_GT(named.size(), 10u);
  for (const std::string& key : named) {
    EXPECT_NE(asset_by_key(builtin_assets(), key), nullptr) << key;
  }
}

TEST(BuiltinAssets, ScriptHashesAndIconMatchTheirSources) {
  size_t scripts = 0;
  for (const Asset& asset : builtin_assets()) {
    if (asset.path.ends_with(".js")) {
      ++scripts;
    }
  }
  EXPECT_EQ(builtin_script_hashes().size(), scripts);
  // A SHA-256 digest has 32 bytes, which Base64 writes as 43 characters and one "=".
  const std::regex form(R"('sha256-[A-Za-z0-9+/]{43}=')");
  for (std::string_view hash : builtin_script_hashes()) {
    EXPECT_TRUE(std::regex_match(std::string(hash), form)) << hash;
  }
  const std::string icon = read_file(CORVANTHEL_ICON_FILE);
  ASSERT_EQ(default_icon_rgba().size(), 1024u);
  // The cast matters where char is signed: the byte 0xFF would otherwise compare as -1 against
  // 255.
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), default_icon_rgba().begin(),
                         [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
}

}  // namespace
}  // namespace corvanthel::shell
