// The helper catalog reader: a catalog written back in its own INI form reads back the same.
#include <string>

#include "core/runtime/catalog.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const runtime::Catalog catalog = runtime::parse_catalog_ini(fuzz::as_text(data, size));
  std::string written;
  for (const auto& [section, keys] : catalog.sections) {
    written += "[" + section + "]\n";
    for (const auto& [key, value] : keys) {
      written += key + "=" + value + "\n";
    }
  }
  FUZZ_EXPECT(runtime::parse_catalog_ini(written).sections == catalog.sections);
  for (const std::string& name : runtime::list_tool_sections(catalog)) {
    FUZZ_EXPECT(name.rfind("tool.", 0) == 0);
  }
  return 0;
}
