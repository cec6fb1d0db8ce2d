// corvanthel-tool-list: writes the core's tool list (ids, whether a tool needs helper programs,
// the activity kind its jobs are recorded under) as JSON, for the test that holds the page's
// list against it.
#include <fstream>
#include <iostream>

#include "core/json.hpp"
#include "core/tools/tool_table.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvanthel-tool-list OUTPUT.json\n";
    return 2;
  }
  corvanthel::Json tools = corvanthel::Json::array();
  for (const auto& entry : corvanthel::tools::tool_table()) {
    tools.push_back({{"id", entry.id},
                     {"needs_helpers", !entry.helpers.empty()},
                     {"activity_kind", entry.activity_kind.json_name}});
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << corvanthel::Json{{"tools", tools}}.dump(2) << "\n";
  out.close();
  if (!out) {
    std::cerr << "Could not write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
