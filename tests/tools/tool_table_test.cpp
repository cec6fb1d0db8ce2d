// The tool list: every id once, every row with its entry points.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/tools/tool_table.hpp"

namespace corvanthel::tools {
namespace {

TEST(ToolTableTest, IdsAreUniqueAndRowsComplete) {
  std::set<std::string> ids;
  for (const jobs::ToolEntry& entry : tool_table()) {
    SCOPED_TRACE(std::string(entry.id));
    EXPECT_TRUE(ids.insert(std::string(entry.id)).second);
    EXPECT_NE(entry.run, nullptr);
    // A dry run of a link download is the job runner's own link check.
    if (entry.id != "media_download") {
      EXPECT_NE(entry.dry_run, nullptr);
    }
  }
  EXPECT_TRUE(ids.contains("duplicate_file_finder"));
  EXPECT_TRUE(ids.contains("media_download"));
}

}  // namespace
}  // namespace corvanthel::tools
