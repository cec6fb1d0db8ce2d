// The built-in page and the core name the same official download location: every download
// address in the page's scripts is the core's.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "core/text.hpp"
#include "core/update/update_check.hpp"
#include "page_host/asset_server.hpp"
#include "page_host/assets.hpp"

namespace corvanthel::page_host {
namespace {

TEST(PageDownloadLocation, EveryAddressInThePageIsTheCores) {
  const std::regex address(R"(https://[A-Za-z0-9.:-]+/corvanthel/downloads)");
  std::set<std::string> found;
  for (const Asset& asset : builtin_assets()) {
    if (!text::ends_with(asset.path, ".js")) {
      continue;
    }
    Result<std::string> bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes) << asset.path;
    for (auto it = std::sregex_iterator(bytes->begin(), bytes->end(), address);
         it != std::sregex_iterator(); ++it) {
      found.insert(it->str());
    }
  }
  EXPECT_EQ(found, std::set<std::string>{update::downloads_location()});
}

}  // namespace
}  // namespace corvanthel::page_host
