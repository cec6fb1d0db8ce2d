// The tool runtime's command bodies.
#include "core/runtime/runtime_commands.hpp"

#include "core/runtime/catalog.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/input_discovery.hpp"

namespace corvanthel::runtime {

// Each command body here turns already loaded or computed data into a Json result: section names
// as an array, the catalog text as one string, and a helper resolution through to_json. Only
// helper resolution reads its arguments, so it is the only one that can fail on them.
Result<Json> get_catalog_snapshot_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args) {
  Json sections = Json::array();
  for (const std::string& name : list_tool_sections(bundled_catalog())) {
    sections.push_back(name);
  }
  return sections;
}

Result<Json> get_bundled_catalog_text_command(const commands::CommandContext& context,
                                              const commands::CommandArgs& args) {
  return Json(std::string(bundled_catalog_text()));
}

// Both arguments must be readable before anything is resolved. They are read in order, so when
// both are bad the caller sees only the error for "name".
Result<Json> get_helper_resolution_command(const commands::CommandContext& context,
                                           const commands::CommandArgs& args) {
  Result<std::string> name = args.text("name");
  if (!name) {
    return std::move(name).take_error();
  }
  Result<std::string> bundle_root = args.text("bundleRoot");
  if (!bundle_root) {
    return std::move(bundle_root).take_error();
  }
  return to_json(build_helper_resolution(bundled_catalog(), *name, *bundle_root));
}

Result<Json> scan_tool_input_lost_worker(std::string_view failure) {
  return make_error(std::string(failure));
}

}  // namespace corvanthel::runtime
