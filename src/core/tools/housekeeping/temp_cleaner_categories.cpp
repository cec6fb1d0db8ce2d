// The temporary files cleaner's catalogue and its Linux roots.
#include "core/tools/housekeeping/temp_cleaner_categories.hpp"

#include <mutex>

#include "core/platform/environment.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/known_folders.hpp"
#include "core/state/app_data.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Holds the fixed catalogue of cleaning categories and works out, from the environment and the
// home folder, which folders each one covers. The option reader looks an id up in the catalogue
// first and then asks for its roots. The only state that changes is the override of the system
// temporary folder, which is read and set under this mutex.
std::mutex system_temp_mutex;
std::optional<fs::path> system_temp_override;

fs::path system_temp_dir() {
  const std::lock_guard lock(system_temp_mutex);
  // Returned by value, so the caller's path stays good if the override changes after the lock is
  // released.
  return system_temp_override.value_or("/var/tmp");
}

// XDG_CACHE_HOME when absolute, else HOME + "/.cache".
std::optional<fs::path> cache_home() {
  if (auto xdg = platform::env_path("XDG_CACHE_HOME"); xdg && xdg->is_absolute()) {
    return *xdg;
  }
  if (auto home = platform::home_dir()) {
    return *home / ".cache";
  }
  // With no cache folder known, the two cache categories simply have no roots.
  return std::nullopt;
}

}  // namespace

const std::vector<TempCategoryDefinition>& temp_cleanup_categories() {
  // The views point at string literals, so copies of an entry can be kept for as long as the
  // program runs.
  static const std::vector<TempCategoryDefinition> catalogue = {
      {"user_temp", "User temp folder", "Temporary files created by apps for your user account."},
      {"system_temp", "System temp folder",
       "Shared system temporary storage. May require extra permissions."},
      {"browser_cache", "Browser caches",
       "Cached pages, images, and data from installed web browsers."},
      {"app_caches", "Application caches", "Cache data stored by apps in your user cache folder."},
      {"app_update_cache", "App update installers",
       "Downloaded Corvanthel update installers that are no longer needed."},
  };
  return catalogue;
}

std::optional<TempCategoryDefinition> temp_cleanup_category(std::string_view id) {
  for (const TempCategoryDefinition& category : temp_cleanup_categories()) {
    if (category.id == id) {
      return category;
    }
  }
  return std::nullopt;
}

void push_existing_root(std::vector<fs::path>& roots, const fs::path& path) {
  if (platform::status_following(path).kind != platform::FileKind::none) {
    roots.push_back(path);
  }
}

std::vector<fs::path> temp_cleanup_category_roots(std::string_view id) {
  std::vector<fs::path> roots;
  if (id == "user_temp") {
    // Added without a look at the disk, as are the system folder and the update folder below, so a
    // root in the result may not exist.
    roots.push_back(platform::temp_dir());
  } else if (id == "system_temp") {
    roots.push_back(system_temp_dir());
  } else if (id == "browser_cache") {
    if (const auto cache = cache_home()) {
      // The Firefox root is its cache; its profile folder is never a root.
      for (const char* relative :
           {"google-chrome/Default/Cache", "mozilla/firefox", "microsoft-edge/Default/Cache",
            "BraveSoftware/Brave-Browser/Default/Cache"}) {
        // Browsers that are not installed drop out here. With "/home/u/.cache" as the cache
        // folder, Firefox gives "/home/u/.cache/mozilla/firefox".
        push_existing_root(roots, *cache / relative);
      }
    }
  } else if (id == "app_caches") {
    if (const auto cache = cache_home()) {
      push_existing_root(roots, *cache / "thumbnails");
      push_existing_root(roots, *cache / "mesa_shader_cache");
    }
  } else if (id == "app_update_cache") {
    if (const auto local = state::local_app_folder()) {
      roots.push_back(*local / "updates");
    }
  }
  // An unknown id ends here with an empty list, just like a known category without roots;
  // temp_cleanup_category tells the two apart.
  return roots;
}

void set_system_temp_dir(std::optional<fs::path> folder) {
  const std::lock_guard lock(system_temp_mutex);
  system_temp_override = std::move(folder);
}

}  // namespace corvanthel::tools
