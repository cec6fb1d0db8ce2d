// The helper catalog: INI parsing, lookups, the built-in text and the installed-versions record.
#include "core/runtime/catalog.hpp"

#include "core/platform/files.hpp"
#include "core/text.hpp"

namespace corvanthel::runtime {
namespace {

// Every line ends in CRLF; the parser drops the CR.
constexpr std::string_view kBundledCatalogText =
    "; Corvanthel tool versions - this file is generated when a release is packaged\r\n"
    "; Raise the [app] version for every release; for development builds edit it by hand.\r\n"
    "; Installer keys without a suffix are x86-64 (arm64 on macOS) and the only keys read before 1.2.0.\r\n"
    "; All paths are relative to the website folder that holds the downloads.\r\n"
    "\r\n"
    "[app]\r\n"
    "name=Corvanthel\r\n"
    "version=" CORVANTHEL_VERSION "\r\n"
    "path_macos=corvanthel-macos.pkg\r\n"
    "path_windows=corvanthel-windows.msi\r\n"
    "path_windows_arm64=corvanthel-windows-arm64.msi\r\n"
    "path_linux=corvanthel-linux.deb\r\n"
    "path_linux_arm64=corvanthel-linux-arm64.deb\r\n"
    "path_linux_rpm=corvanthel-linux.rpm\r\n"
    "path_linux_rpm_arm64=corvanthel-linux-arm64.rpm\r\n"
    "path_linux_appimage=corvanthel-linux.AppImage\r\n"
    "path_linux_appimage_arm64=corvanthel-linux-arm64.AppImage\r\n"
    "path_linux_pacman=corvanthel-linux.pkg.tar.zst\r\n"
    "build_date=October 26, 2026 at 13:27\r\n"
    "\r\n"
    "[mesa]\r\n"
    "; Mesa3D software opengl32.dll for Windows virtual machines without OpenGL 3.3 (64-bit app only).\r\n"
    "; The archive root must contain opengl32.dll.\r\n"
    "path_windows=tools/windows/mesa-opengl64.zip\r\n"
    "zip_windows=true\r\n"
    "version=20.1.8\r\n"
    "\r\n"
    "[tool.ffmpeg]\r\n"
    "path_macos=tools/macos/ffmpeg\r\n"
    "path_windows=tools/windows/ffmpeg.exe\r\n"
    "path_linux=tools/linux/ffmpeg\r\n"
    "path_linux_arm64=tools/linux-arm64/ffmpeg\r\n"
    "zip_macos=false\r\n"
    "zip_windows=false\r\n"
    "zip_linux=false\r\n"
    "zip_linux_arm64=false\r\n"
    "probe_exit=8\r\n"
    "system_eligible=true\r\n"
    "version=8.1.0\r\n"
    "\r\n"
    "; macOS Ghostscript ships as a zip so that gs and its library tree install together.\r\n"
    "; The zip holds the bin and lib folders side by side, as the program expects.\r\n"
    "[tool.gs]\r\n"
    "path_macos=tools/macos/gs.zip\r\n"
    "path_windows=tools/windows/gs.zip\r\n"
    "path_linux=false\r\n"
    "path_linux_arm64=false\r\n"
    "zip_macos=true\r\n"
    "zip_windows=true\r\n"
    "zip_linux=false\r\n"
    "zip_linux_arm64=false\r\n"
    "probe_exit=0\r\n"
    "system_eligible=true\r\n"
    "version=10.08.0\r\n"
    "\r\n"
    "[tool.pdfcpu]\r\n"
    "path_macos=tools/macos/pdfcpu\r\n"
    "path_windows=tools/windows/pdfcpu.exe\r\n"
    "path_linux=tools/linux/pdfcpu\r\n"
    "path_linux_arm64=tools/linux-arm64/pdfcpu\r\n"
    "zip_macos=false\r\n"
    "zip_windows=false\r\n"
    "zip_linux=false\r\n"
    "zip_linux_arm64=false\r\n"
    "probe_exit=1\r\n"
    "system_eligible=true\r\n"
    "version=0.11.1\r\n"
    "\r\n"
    "[tool.yt-dlp]\r\n"
    "path_macos=tools/macos/yt-dlp\r\n"
    "path_windows=tools/windows/yt-dlp.exe\r\n"
    "path_linux=tools/linux/yt-dlp\r\n"
    "path_linux_arm64=tools/linux-arm64/yt-dlp\r\n"
    "zip_macos=false\r\n"
    "zip_windows=false\r\n"
    "zip_linux=false\r\n"
    "zip_linux_arm64=false\r\n"
    "probe_exit=0\r\n"
    "system_eligible=false\r\n"
    "release=2026.06.09\r\n"
    "\r\n"
    "[tool.bun]\r\n"
    "path_macos=tools/macos/bun\r\n"
    "path_windows=tools/windows/bun.exe\r\n"
    "path_linux=tools/linux/bun\r\n"
    "path_linux_arm64=tools/linux-arm64/bun\r\n"
    "zip_macos=false\r\n"
    "zip_windows=false\r\n"
    "zip_linux=false\r\n"
    "zip_linux_arm64=false\r\n"
    "probe_exit=0\r\n"
    "system_eligible=false\r\n"
    "version=1.3.13\r\n"
    "\r\n"
    "[tool.ffprobe]\r\n"
    "path_macos=tools/macos/ffprobe\r\n"
    "path_windows=tools/windows/ffprobe.exe\r\n"
    "path_linux=tools/linux/ffprobe\r\n"
    "path_linux_arm64=tools/linux-arm64/ffprobe\r\n"
    "zip_macos=false\r\n"
    "zip_windows=false\r\n"
    "zip_linux=false\r\n"
    "zip_linux_arm64=false\r\n"
    "probe_exit=1\r\n"
    "system_eligible=true\r\n"
    "version=8.1.0\r\n"
    "\r\n"
    "[tool.qpdf]\r\n"
    "path_macos=tools/macos/qpdf\r\n"
    "path_windows=tools/windows/qpdf.zip\r\n"
    "path_linux=false\r\n"
    "path_linux_arm64=false\r\n"
    "zip_macos=false\r\n"
    "zip_windows=true\r\n"
    "zip_linux=false\r\n"
    "zip_linux_arm64=false\r\n"
    "probe_exit=0\r\n"
    "system_eligible=true\r\n"
    "version=12.3.2\r\n"
    "\r\n";

// Part of the section name itself, so names from list_tool_sections keep it and can be passed to
// the lookups as they are.
constexpr std::string_view kToolSectionPrefix = "tool.";

}  // namespace

// Reads line by line, with `current` naming the section that later keys go to. Comments count only
// at the start of a line: "version=1 ; x" stores the value "1 ; x".
Catalog parse_catalog_ini(std::string_view input) {
  Catalog catalog;
  std::string current;
  bool has_section = false;
  for (std::string_view raw : text::split_lines(input)) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    // Both brackets must be the outermost characters after trimming. "[ tool.gs ]" opens tool.gs,
    // while "[tool.gs] x" is no header and leaves the section before it open.
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = std::string(text::trim(line.substr(1, line.size() - 2)));
      // An empty name such as "[]" closes the section before it, so the keys that follow are
      // dropped until the next named header instead of landing in the wrong section.
      has_section = !current.empty();
      // Records a section even when no key follows. For a repeated header try_emplace changes
      // nothing, so the earlier keys stay and the new ones join them.
      catalog.sections.try_emplace(current);
      continue;
    }
    // The first '=' divides the line, so a value may hold more of them: "a=b=c" gives key "a" and
    // value "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || !has_section) {
      continue;
    }
    const std::string key(text::trim(line.substr(0, equals)));
    const std::string value(text::trim(line.substr(equals + 1)));
    // A key repeated within a section takes its last value.
    catalog.sections[current][key] = value;
  }
  return catalog;
}

// Hands back a copy, which stays valid after the catalog is gone. A key with nothing after its '='
// gives an empty text, not an absent one.
std::optional<std::string> catalog_lookup(const Catalog& catalog, std::string_view section,
                                          std::string_view key) {
  const auto found_section = catalog.sections.find(std::string(section));
  if (found_section == catalog.sections.end()) {
    return std::nullopt;
  }
  const auto found_key = found_section->second.find(std::string(key));
  if (found_key == found_section->second.end()) {
    return std::nullopt;
  }
  return found_key->second;
}

platform::CatalogKeyPair catalog_platform_zip(const Catalog& catalog, std::string_view section,
                                              const platform::PlatformProfile& profile) {
  const auto found_section = catalog.sections.find(std::string(section));
  if (found_section != catalog.sections.end()) {
    // The order of profile.catalog_keys is the order of preference. With path_windows_arm64 listed
    // before path_windows, [app] gives the arm64 pair, while [tool.ffmpeg], which has no arm64
    // key, falls through to path_windows.
    for (const platform::CatalogKeyPair& pair : profile.catalog_keys) {
      // Only the presence of the key counts, not its value: [tool.gs] holds path_linux=false, so
      // that pair is still a match.
      if (found_section->second.contains(pair.path_key)) {
        return pair;
      }
    }
  }
  // Needs a profile with at least one pair, as front() on an empty list is undefined. The pair
  // returned here may name keys the section does not have.
  return profile.catalog_keys.front();
}

// Looks up the key chosen by catalog_platform_zip, so path and zip flag come from the same pair.
// For path_linux=false the result is the text "false", not an absent value; callers have to tell
// that from a real path.
std::optional<std::string> catalog_platform_path(const Catalog& catalog, std::string_view section,
                                                 const platform::PlatformProfile& profile) {
  return catalog_lookup(catalog, section, catalog_platform_zip(catalog, section, profile).path_key);
}

// Anything but "true" counts as no, including a missing section or key and values such as "1" or
// "yes".
bool catalog_system_eligible(const Catalog& catalog, std::string_view section) {
  const auto value = catalog_lookup(catalog, section, "system_eligible");
  return value && text::ascii_iequals(*value, "true");
}

// Walks the sorted map, so the built-in catalog gives tool.bun first and tool.yt-dlp last,
// whatever the order in its text. The sections app and mesa are left out.
std::vector<std::string> list_tool_sections(const Catalog& catalog) {
  std::vector<std::string> names;
  for (const auto& [name, keys] : catalog.sections) {
    if (text::starts_with(name, kToolSectionPrefix)) {
      names.push_back(name);
    }
  }
  return names;
}

// Builds the name without checking that a catalog has such a section; for an unknown helper the
// lookups then find nothing.
std::string tool_section_name(std::string_view helper_name) {
  return std::string(kToolSectionPrefix) + std::string(helper_name);
}

// A view of text compiled into the program, valid for as long as it runs.
std::string_view bundled_catalog_text() { return kBundledCatalogText; }

Catalog bundled_catalog() { return parse_catalog_ini(kBundledCatalogText); }

std::filesystem::path installed_versions_path(const std::filesystem::path& downloaded_tools_dir) {
  return downloaded_tools_dir / std::string(kInstalledVersionsFileName);
}

namespace {

// The one way to the record's file, so the parsed form and the raw text are read from the same
// path under the same size limit.
platform::FileRead read_installed_versions_file(const std::filesystem::path& downloaded_tools_dir) {
  return platform::read_whole_file(installed_versions_path(downloaded_tools_dir),
                                   {.max_bytes = 4 * platform::kMiB});
}

}  // namespace

std::optional<Catalog> read_installed_versions(const std::filesystem::path& downloaded_tools_dir) {
  const platform::FileRead read = read_installed_versions_file(downloaded_tools_dir);
  // Checked before parsing, so bytes that are not text never become section names or values. An
  // empty file passes and gives a record without sections, which differs from no record at all.
  if (!read.contents || !text::is_valid_utf8(*read.contents)) {
    return std::nullopt;
  }
  return parse_catalog_ini(*read.contents);
}

// Does no UTF-8 check, so the bytes may be ones that read_installed_versions turns down. A missing
// file and an empty one look the same here; a caller that must tell them apart needs the other
// function.
std::string installed_versions_text(const std::filesystem::path& downloaded_tools_dir) {
  return read_installed_versions_file(downloaded_tools_dir).contents.value_or(std::string());
}

// Reads the key "system" from the installed record, not "system_eligible" from the catalog: the
// two answers are kept apart and one does not imply the other. Takes the optional from
// read_installed_versions as it is, so a record that could not be read counts as not accepted.
bool installed_system_accepted(const std::optional<Catalog>& record, std::string_view section) {
  if (!record) {
    return false;
  }
  const auto value = catalog_lookup(*record, section, "system");
  return value && text::ascii_iequals(*value, "true");
}

}  // namespace corvanthel::runtime
