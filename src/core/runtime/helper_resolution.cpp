// Helper resolution: the six places, in order, and readiness.
#include "core/runtime/helper_resolution.hpp"

#include <vector>

#include "core/platform/environment.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/process.hpp"
#include "core/state/app_data.hpp"
#include "core/text.hpp"

namespace corvanthel::runtime {
namespace {

namespace fs = std::filesystem;

// A candidate counts when it is a regular file, links followed.
bool is_helper_file(const fs::path& path) {
  return platform::is_regular_file_following_links(path);
}

// The profile's entry for "qpdf" or "gs" (ASCII case ignored); none for other names.
const std::string* special_program_file(std::string_view name,
                                        const platform::PlatformProfile& profile) {
  // The name is lower-cased before the lookup, so "QPDF" and "qpdf" reach the same entry, and the
  // table's keys have to be lower-case. The pointer returned leads into `profile` and is good for
  // as long as that profile lives.
  const auto found = profile.helper_program_files.find(text::ascii_lower(name));
  return found == profile.helper_program_files.end() ? nullptr : &found->second;
}

bool is_qpdf(std::string_view name) { return text::ascii_iequals(name, "qpdf"); }

// The order of the pushes is the order of preference, because first_helper_file takes the first
// hit. With the suffix ".exe", "ffprobe" gives "ffprobe.exe" and then "ffprobe", while
// "ffprobe.EXE" gives just itself.
void add_general_candidates(std::vector<fs::path>& candidates, const fs::path& folder,
                            std::string_view name, const platform::PlatformProfile& profile) {
  const std::string& suffix = profile.executable_suffix;
  // Without a suffix both pushes below would name the same file, so one is enough.
  if (suffix.empty() || text::ascii_iends_with(name, suffix)) {
    candidates.push_back(folder / std::string(name));
    return;
  }
  candidates.push_back(folder / (std::string(name) + suffix));
  candidates.push_back(folder / std::string(name));
}

// The candidates of a tools folder (the override folder, or the application's "tools").
std::vector<fs::path> tools_folder_candidates(const fs::path& folder, std::string_view name,
                                              const platform::PlatformProfile& profile) {
  std::vector<fs::path> candidates;
  const std::string* special = special_program_file(name, profile);
  if (special == nullptr) {
    add_general_candidates(candidates, folder, name, profile);
    return candidates;
  }
  // A special helper is looked for under the profile's own file name first, then under the
  // alternates in their listed order, and last under names built from `name`.
  candidates.push_back(folder / *special);
  const auto alternates = profile.helper_alternate_program_files.find(text::ascii_lower(name));
  if (alternates != profile.helper_alternate_program_files.end()) {
    for (const std::string& alternate : alternates->second) {
      candidates.push_back(folder / alternate);
    }
  }
  // qpdf gets its plain name but no suffixed guess: a suffixed qpdf file in this folder counts
  // when the profile lists it above or `name` already carries the suffix.
  if (is_qpdf(name)) {
    candidates.push_back(folder / std::string(name));
  } else {
    add_general_candidates(candidates, folder, name, profile);
  }
  return candidates;
}

std::optional<fs::path> first_helper_file(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    if (is_helper_file(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Stricter than is_helper_file: a regular file of 0 bytes fails here. Links are followed, so the
// size tested is the target's.
bool is_nonempty_file(const fs::path& path) {
  const platform::FileStatus status = platform::status_following(path);
  return status.kind == platform::FileKind::regular && status.size_bytes > 0;
}

}  // namespace

fs::path default_bundle_root() {
  const std::optional<fs::path> program = platform::running_program_path();
  // A program path without a folder part gives "." just as an unknown one does, so callers can
  // join names to the result without testing it.
  if (!program || !program->has_parent_path() || program->parent_path().empty()) {
    return ".";
  }
  return program->parent_path();
}

std::optional<fs::path> tools_dir_override() { return platform::env_path("CORVANTHEL_TOOLS_DIR"); }

fs::path downloaded_tools_dir(const platform::PlatformProfile& profile) {
  return state::app_data_dir() / "downloaded-tools" / profile.downloaded_tools_subfolder;
}

// build_helper_resolution puts "/" and the catalog's relative path behind this, so a "/" at the
// end here would be doubled.
std::string official_downloads_location() {
  return std::string("https://") + CORVANTHEL_DOWNLOAD_HOST + "/corvanthel/downloads";
}

ResolutionSettings ResolutionSettings::from_environment() {
  ResolutionSettings settings;
  // The settings keep a pointer, not a copy: a caller that puts in its own profile must keep it
  // alive as long as the settings.
  settings.profile = &platform::current_profile();
  settings.tools_dir_override = runtime::tools_dir_override();
  // Uses the profile set two lines above, so that line has to stay first.
  settings.downloaded_tools_dir = runtime::downloaded_tools_dir(*settings.profile);
  settings.force_bundled_tools = platform::force_bundled_tools();
  return settings;
}

bool use_system_helper(const Catalog& catalog, std::string_view section,
                       const ResolutionSettings& settings) {
  // The forced flag wins over both the catalog and the record. The record of installed versions is
  // read last, once the other two have let the section through.
  if (settings.force_bundled_tools) {
    return false;
  }
  if (!catalog_system_eligible(catalog, section)) {
    return false;
  }
  return installed_system_accepted(read_installed_versions(settings.downloaded_tools_dir),
                                   section);
}

// Builds the settings anew on each call. Code that asks about several helpers can build them once
// and pass them to the overload above, so that every answer rests on the same settings.
bool use_system_helper(const Catalog& catalog, std::string_view section) {
  return use_system_helper(catalog, section, ResolutionSettings::from_environment());
}

// Computes where the file belongs and does not look whether it is there; resolve_helper_path tests
// the answer with is_installed_helper_valid. With the suffix ".exe", "tool.ffprobe" in folder "d"
// gives "d/ffprobe.exe".
std::optional<fs::path> helper_install_destination(const fs::path& folder,
                                                   std::string_view section,
                                                   const platform::PlatformProfile& profile) {
  // Tested before the general rule, since these two take their file name from the profile's table
  // and not from the section. `at` throws when the table lacks the entry, so a profile used with
  // either section must list it.
  for (std::string_view special : {"qpdf", "gs"}) {
    if (text::ascii_iequals(section, tool_section_name(special))) {
      return folder / profile.helper_program_files.at(std::string(special));
    }
  }
  constexpr std::string_view kPrefix = "tool.";
  if (!text::starts_with(section, kPrefix)) {
    return std::nullopt;
  }
  return folder / helper_install_file_name(section.substr(kPrefix.size()), profile);
}

std::string helper_install_file_name(std::string_view name,
                                     const platform::PlatformProfile& profile) {
  if (text::ascii_iends_with(name, profile.executable_suffix)) {
    return std::string(name);
  }
  return std::string(name) + profile.executable_suffix;
}

bool is_installed_helper_valid(std::string_view section, const fs::path& path,
                               const platform::PlatformProfile& profile) {
  if (!is_nonempty_file(path)) {
    return false;
  }
  // Other sections have no proof file and pass on the size test alone.
  if (!text::ascii_iequals(section, "tool.qpdf")) {
    return true;
  }
  // The proof file lies where the profile says relative to the program file.
  const fs::path program = profile.helper_program_files.at("qpdf");
  const fs::path proof = profile.helper_proof_files.at("qpdf");
  // When the profile names the program as its own proof, the size test above has already covered
  // it.
  if (proof == program) {
    return true;
  }
  if (!path.has_parent_path()) {
    return false;
  }
  // The step from the program's folder to the proof's is worked out on the profile's relative
  // paths and then applied to the real folder. With program "bin/qpdf", proof "lib/q.so" and path
  // "/d/bin/qpdf", the offset is "../lib" and the file tested is "/d/lib/q.so".
  const fs::path offset = proof.parent_path().lexically_relative(program.parent_path());
  return is_nonempty_file((path.parent_path() / offset / proof.filename()).lexically_normal());
}

fs::path resolve_helper_path(std::string_view name, const fs::path& bundle_root,
                             const ResolutionSettings& settings) {
  const platform::PlatformProfile& profile = *settings.profile;
  const std::string section = tool_section_name(name);

  // An override folder that lacks the helper does not end the search; the later places are still
  // tried.
  if (settings.tools_dir_override) {
    if (auto found =
            first_helper_file(tools_folder_candidates(*settings.tools_dir_override, name, profile))) {
      return *found;
    }
  }

  const Catalog catalog = bundled_catalog();
  const std::optional<std::string> bundled = catalog_platform_path(catalog, section, profile);
  // A catalog path of "false", in upper or lower case, names no file and is passed over.
  if (bundled && !text::ascii_iequals(*bundled, "false")) {
    const fs::path candidate = bundle_root / *bundled;
    if (is_helper_file(candidate)) {
      return candidate;
    }
  }
  if (profile.finds_helpers_beside_program) {
    const fs::path beside = bundle_root / helper_install_file_name(name, profile);
    if (is_helper_file(beside)) {
      return beside;
    }
  }

  // The bare name is returned without looking for it; is_helper_ready does the search on PATH. The
  // "tools" and downloaded folders are not consulted for a helper accepted this way.
  if (use_system_helper(catalog, section, settings)) {
    return fs::path(std::string(name));
  }

  if (auto found = first_helper_file(tools_folder_candidates(bundle_root / "tools", name, profile))) {
    return *found;
  }

  // A downloaded copy has to pass more than the other places ask: it must not be empty, and qpdf
  // needs its proof file too.
  if (auto installed = helper_install_destination(settings.downloaded_tools_dir, section, profile)) {
    if (is_installed_helper_valid(section, *installed, profile)) {
      return *installed;
    }
  }
  // The same value an accepted system copy gives, so a caller cannot tell the two cases apart from
  // the path.
  return fs::path(std::string(name));
}

fs::path resolve_helper_path(std::string_view name, const fs::path& bundle_root) {
  return resolve_helper_path(name, bundle_root, ResolutionSettings::from_environment());
}

bool found_on_path(std::string_view name) {
  return platform::find_executable_on_path(std::string(name)).has_value();
}

bool is_helper_ready(std::string_view name, const fs::path& bundle_root,
                     const ResolutionSettings& settings) {
  const fs::path resolved = resolve_helper_path(name, bundle_root, settings);
  if (is_helper_file(resolved)) {
    return true;
  }
  // A result equal to the name is the bare-name answer of resolve_helper_path, which leaves the
  // search on PATH to this function.
  if (resolved.string() == name) {
    return found_on_path(name);
  }
  // Reached when a path that was found on disk during resolution no longer names a regular file.
  return false;
}

bool is_helper_ready(std::string_view name, const fs::path& bundle_root) {
  return is_helper_ready(name, bundle_root, ResolutionSettings::from_environment());
}

std::optional<fs::path> ready_helper_path(std::string_view name, const fs::path& bundle_root) {
  // One set of settings serves both calls, so readiness and path are judged by the same
  // environment. The path returned can be a bare name, for a helper found on PATH.
  const ResolutionSettings settings = ResolutionSettings::from_environment();
  if (!is_helper_ready(name, bundle_root, settings)) {
    return std::nullopt;
  }
  return resolve_helper_path(name, bundle_root, settings);
}

// `catalog` supplies the bundled path, the download address and the eligibility, while
// resolve_helper_path reads bundled_catalog() itself. With a different catalog passed in,
// resolved_path still follows the bundled one.
HelperResolution build_helper_resolution(const Catalog& catalog, std::string_view name,
                                         const fs::path& bundle_root,
                                         const ResolutionSettings& settings) {
  HelperResolution resolution;
  resolution.name = std::string(name);
  resolution.catalog_section = tool_section_name(name);
  resolution.bundled_relative_path =
      catalog_platform_path(catalog, resolution.catalog_section, *settings.profile);
  resolution.cache_path = text::path_to_text(settings.downloaded_tools_dir / std::string(name));
  if (resolution.bundled_relative_path && *resolution.bundled_relative_path != "false") {
    resolution.download_url =
        official_downloads_location() + "/" + *resolution.bundled_relative_path;
  }
  resolution.system_eligible = catalog_system_eligible(catalog, resolution.catalog_section);
  const fs::path resolved = resolve_helper_path(name, bundle_root, settings);
  // Resolution gives some path even for an absent helper, so without this test a bare name found
  // nowhere would be reported as a location.
  if (is_helper_ready(name, bundle_root, settings)) {
    resolution.resolved_path = text::path_to_text(resolved);
  }
  return resolution;
}

HelperResolution build_helper_resolution(const Catalog& catalog, std::string_view name,
                                         const fs::path& bundle_root) {
  return build_helper_resolution(catalog, name, bundle_root,
                                 ResolutionSettings::from_environment());
}

// Absent values are written as null rather than left out, so a reader finds the same seven keys
// each time.
Json to_json(const HelperResolution& resolution) {
  Json json = Json::object();
  json["name"] = resolution.name;
  json["catalog_section"] = resolution.catalog_section;
  json["bundled_relative_path"] =
      resolution.bundled_relative_path ? Json(*resolution.bundled_relative_path) : Json(nullptr);
  json["cache_path"] = resolution.cache_path;
  json["download_url"] = resolution.download_url ? Json(*resolution.download_url) : Json(nullptr);
  json["system_eligible"] = resolution.system_eligible;
  json["resolved_path"] = resolution.resolved_path ? Json(*resolution.resolved_path) : Json(nullptr);
  return json;
}

}  // namespace corvanthel::runtime
