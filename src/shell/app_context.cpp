// The constant application context.
#include "shell/app_context.hpp"

#include "core/app/app_info.hpp"
#include "core/state/app_data.hpp"
#include "core/update/update_check.hpp"

namespace corvanthel::shell {

// Assembles the application context and builds page addresses. create_generated_context fills one
// AppContext from constants and helper functions, passing the version text through
// semantic_version, and keeps the caller's assets as a view. page_url stands apart from it and
// joins a page path to the origin with a slash between them: "index.html" and "/index.html" give
// the same address, and an empty page gives the origin followed by "/".
std::string page_url(std::string_view page) {
  std::string url(kPageOrigin);
  if (page.empty() || page.front() != '/') {
    url += '/';
  }
  url += page;
  return url;
}

// Each parsed part is narrowed to int, so a part has to fit that range.
SemanticVersion semantic_version(std::string_view version) {
  const auto parts = update::parse_app_version(version);
  return SemanticVersion{.major = static_cast<int>(parts[0]), .minor = static_cast<int>(parts[1]),
                         .patch = static_cast<int>(parts[2])};
}

AppContext create_generated_context(std::span<const Asset> assets) {
  AppContext context;
  context.package = PackageInfo{
      .product_name = state::kAppName,
      .executable_name = "corvanthel",
      .identifier = std::string(kAppIdentifier),
      .version = semantic_version(app::kAppVersion),
      .author = "Tamberlyx",
      .description = "A desktop toolbox for everyday document and media chores",
      .crate_name = "corvanthel",
  };
  WindowConfig main_window;
  main_window.label = "main";
  main_window.title = state::kAppName;
  main_window.page = "index.html";
  main_window.inner_size = {.width = 1440, .height = 900};
  main_window.min_inner_size = {.width = 820, .height = 620};
  context.windows.push_back(std::move(main_window));
  context.default_icon_rgba = default_icon_rgba();
  context.permissions = default_permission_set();
  // A span only points at the caller's array, which must outlive the context.
  context.assets = assets;
  context.script_hashes = builtin_script_hashes();
  return context;
}

}  // namespace corvanthel::shell
