// The application context: identity, the one window, the page's permissions and the assets.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page_host/assets.hpp"
#include "page_host/permissions.hpp"

namespace corvanthel::shell {

// The shell builds on the window-free page host.
using namespace corvanthel::page_host;

struct WindowSize {
  double width = 0;
  double height = 0;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // a path inside the asset table
  WindowSize inner_size;
  WindowSize min_inner_size;
  std::optional<WindowSize> max_inner_size;
  bool is_resizable = true;
  bool is_maximizable = true;
  bool is_minimizable = true;
  bool is_closable = true;
  bool has_decorations = true;
  bool is_visible = true;
  bool takes_focus = true;
  bool is_fullscreen = false;
  bool is_maximized = false;
  bool delivers_drops = true;
  bool has_zoom_shortcuts = false;
  bool has_javascript = true;
  std::optional<std::string> content_security_policy;  // none: the page runs without one
};

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// A version text read the way the update check reads one.
SemanticVersion semantic_version(std::string_view version);

struct PackageInfo {
  std::string product_name;
  std::string executable_name;
  std::string identifier;
  SemanticVersion version;
  std::string author;
  std::string description;
  std::string crate_name;
};

struct AppContext {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::span<const unsigned char> default_icon_rgba;
  PermissionSet permissions;
  std::span<const Asset> assets;
  std::span<const std::string_view> script_hashes;
};

// The application id: the window's name to the desktop and its one-per-session bus name.
inline constexpr std::string_view kAppIdentifier = "com.tamberlyx.corvanthel";

// Built once at start-up, on its own thread; every value is a constant.
AppContext create_generated_context(std::span<const Asset> assets);

// The address of a page inside the asset table, on the page protocol.
std::string page_url(std::string_view page);

}  // namespace corvanthel::shell
