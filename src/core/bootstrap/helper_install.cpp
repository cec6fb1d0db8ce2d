// Helper installation and the installed-versions writer.
#include "core/bootstrap/helper_install.hpp"

#include <system_error>

#include "core/bootstrap/version_probe.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/platform_profile.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/text.hpp"

namespace corvanthel::bootstrap {
namespace {

namespace fs = std::filesystem;

// Puts downloaded helpers into the tools folder and produces the record of installed versions.
// install_helper_artifact checks the section name and zip text before touching the disk, then
// either writes the bytes as one program or hands them to unpack_archive, which extracts them and
// checks that the expected files arrived. unsafe_install_entry_text applies the same name rules to
// a catalog entry without needing its download. The record is computed from the catalog, the probe
// results and, when given, the previous record, and is then written in one atomic step.
std::string helper_name_of(std::string_view section) {
  return std::string(text::starts_with(section, "tool.") ? section.substr(5) : section);
}

// Borrows the bytes without copying and adds no terminator, so the result is valid only while they
// live.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string save_failed_text(const std::string& name, const std::string& reason) {
  return "Could not save the download for " + name + " (" + reason + ").";
}

// Every existing step from `root` down to `target` is a real folder, never a link.
bool stays_inside_without_links(const fs::path& root, const fs::path& target) {
  // For root /t and target /t/a/b this checks /t/a, then /t/a/b; root itself is not checked. When
  // both are the same folder the relative path is ".", which is skipped. The target must have been
  // built from root without "..", as is_safe_zip_text ensures.
  fs::path current = root;
  for (const fs::path& part : target.lexically_relative(root)) {
    if (part == ".") {
      continue;
    }
    current /= part;
    const platform::FileStatus status = platform::status_not_following(current);
    // Nothing can exist below a missing step, so the walk ends here and the remaining folders can
    // be created fresh.
    if (status.kind == platform::FileKind::none) {
      return true;
    }
    if (status.kind != platform::FileKind::directory) {
      return false;
    }
  }
  return true;
}

// Adds to the permissions already there instead of replacing them. A failure is not reported to
// the caller.
void add_execute_bits(const fs::path& program) {
  std::error_code ignored;
  fs::permissions(program,
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ignored);
}

Result<void> install_program(const fs::path& destination, const std::string& name,
                             std::span<const std::uint8_t> bytes) {
  // A new file renamed over the old one: a running copy keeps its file, and an interrupted
  // write never leaves a truncated program.
  Result<void> written = platform::write_file_atomically(destination, as_chars(bytes));
  if (!written) {
    return make_error(save_failed_text(name, written.error()));
  }
  add_execute_bits(destination);
  return ok_result();
}

Result<void> unpack_archive(const fs::path& tools_dir, std::string_view section,
                            const std::string& name, std::span<const std::uint8_t> bytes,
                            const std::string& zip_text, const fs::path& destination) {
  // Zip files begin with the letters "PK", which are these two bytes. The size test comes first so
  // that a one-byte download is not read past its end; damage further in is left for bsdtar to
  // report.
  if (bytes.size() < 2 || bytes[0] != 0x50 || bytes[1] != 0x4B) {
    return make_error("The downloaded file for " + name + " was not a valid archive.");
  }
  // The section "tool.abc" is saved as tool_abc.download.zip directly in the tools folder.
  const fs::path archive =
      tools_dir / (text::replace_all(section, ".", "_") + ".download.zip");
  Result<void> saved = platform::write_file_atomically(archive, as_chars(bytes));
  if (!saved) {
    return make_error(save_failed_text(name, saved.error()));
  }
  // "true" unpacks into the tools folder itself, while any other text names a folder below it. The
  // normalisation only tidies the text ("x/./y" becomes "x/y") and does not look at links on disk.
  const fs::path target =
      text::ascii_iequals(zip_text, "true") ? tools_dir : (tools_dir / zip_text).lexically_normal();
  // From here on failures are stored, not returned, so that the saved archive is removed whatever
  // happens.
  Result<void> outcome = ok_result();
  // Has to precede create_directories and the extraction, since both would follow a link out of
  // the tools folder.
  if (!stays_inside_without_links(tools_dir, target)) {
    outcome = make_error(unsafe_zip_text(zip_text, name));
  } else {
    std::error_code ignored;
    fs::create_directories(target, ignored);
    runtime::HelperCommand command{fs::path("bsdtar")};
    command.args = {"-xf", text::path_to_text(archive), "-C", text::path_to_text(target)};
    Result<runtime::HelperCapture> run = runtime::run_helper_to_end(command);
    if (!run) {
      outcome = make_error("Could not start the archive extractor (" + run.error() + ").");
    } else if (run->exit_code != 0) {
      // A view into run->stderr_text, so it must be used while run is alive. Output that is only
      // white space gives the sentence without details.
      const std::string_view details = text::trim(run->stderr_text);
      outcome = make_error(details.empty()
                               ? std::string("The downloaded archive could not be unpacked.")
                               : "The downloaded archive could not be unpacked (" +
                                     std::string(details) + ").");
    }
  }
  std::error_code ignored;
  // A failed removal does not fail the installation; the next attempt saves its archive under the
  // same name.
  fs::remove(archive, ignored);
  if (!outcome) {
    return outcome;
  }
  // The archive must have brought the helper whole.
  const auto& proofs = platform::current_profile().helper_proof_files;
  // The table is keyed by the name without "tool.", and its paths are relative to the tools
  // folder. A helper without an entry is proved by its own program file.
  const auto proof = proofs.find(name);
  const fs::path proof_file = proof == proofs.end() ? destination : tools_dir / proof->second;
  // An exit code of 0 shows that the archive unpacked, not that it held this helper, so the result
  // on disk is checked. A link to a regular file is accepted as proof.
  if (!runtime::is_installed_helper_valid(section, destination) ||
      platform::status_following(proof_file).kind != platform::FileKind::regular) {
    return make_error("The downloaded archive for " + name + " did not contain " +
                      text::path_to_text(proof_file.lexically_relative(tools_dir)) + ".");
  }
  // A zip need not carry Unix permissions, so the program may have been unpacked without its
  // execute bits.
  add_execute_bits(destination);
  return ok_result();
}

}  // namespace

// The characters are listed by range so that the locale has no say. With "/" left out, an accepted
// name is a single path component; "." and ".." need their own test because dots are allowed.
bool is_safe_helper_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  for (const char c : name) {
    const bool is_allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!is_allowed) {
      return false;
    }
  }
  return true;
}

// The prefix test runs first, so substr(5) cannot throw on a short section. A bare "tool." leaves
// an empty name and is refused.
bool is_safe_tool_section(std::string_view section) {
  return text::starts_with(section, "tool.") && is_safe_helper_name(section.substr(5));
}

bool is_safe_zip_text(std::string_view zip_text) {
  if (zip_text.empty() || zip_text == "false" || text::ascii_iequals(zip_text, "true")) {
    return true;
  }
  // C file functions stop at a NUL, so the path they used would differ from the one checked here.
  // The front() call relies on empty text having returned above.
  if (zip_text.find('\0') != std::string_view::npos || zip_text.front() == '/') {
    return false;
  }
  const fs::path path{std::string(zip_text)};
  if (path.has_root_path()) {
    return false;
  }
  // Compares whole components: "a..b" passes, while "a/../b" is refused even though it would end
  // up inside the folder.
  for (const fs::path& part : path) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

std::string unsafe_zip_text(const std::string& zip_text, const std::string& name) {
  return "The unpack folder " + zip_text + " for " + name +
         " is not inside the downloaded-tools folder.";
}

std::optional<std::string> unsafe_install_entry_text(const runtime::Catalog& catalog,
                                                     std::string_view section) {
  if (!is_safe_tool_section(section)) {
    return "The helper section '" + std::string(section) +
           "' cannot be installed in the downloaded-tools folder.";
  }
  const auto zip_key = runtime::catalog_platform_zip(catalog, section).zip_key;
  const auto zip_text = runtime::catalog_lookup(catalog, section, zip_key);
  // An entry without zip text passes, in line with install_helper_artifact, which treats a missing
  // rule as "false".
  if (zip_text && !is_safe_zip_text(*zip_text)) {
    return unsafe_zip_text(*zip_text, helper_name_of(section));
  }
  return std::nullopt;
}

Result<void> install_helper_artifact(const fs::path& tools_dir, std::string_view section,
                                     std::span<const std::uint8_t> bytes,
                                     const std::optional<std::string>& zip_rule) {
  const std::string name = helper_name_of(section);
  // The destination is looked up only for a section that passed the name check; a refused section
  // and an unknown destination end in the same error.
  const auto destination = is_safe_tool_section(section)
                               ? runtime::helper_install_destination(tools_dir, section)
                               : std::nullopt;
  if (!destination) {
    return make_error("Unknown install destination for " + name + ".");
  }
  const std::string zip_text = zip_rule.value_or("false");
  if (!is_safe_zip_text(zip_text)) {
    return make_error(unsafe_zip_text(zip_text, name));
  }
  std::error_code ignored;
  fs::create_directories(destination->parent_path(), ignored);
  // Without this, an empty download with no zip rule would be written as a program of zero bytes.
  if (bytes.empty()) {
    return make_error("The downloaded file for " + name + " was empty.");
  }
  if (zip_text.empty() || zip_text == "false") {
    return install_program(*destination, name, bytes);
  }
  return unpack_archive(tools_dir, section, name, bytes, zip_text, *destination);
}

std::string installed_versions_text(const fs::path& tools_dir, const runtime::Catalog& catalog,
                                    const PreviousRecord* keep) {
  std::string record;
  for (const std::string& section : runtime::list_tool_sections(catalog)) {
    const auto platform_path = runtime::catalog_platform_path(catalog, section);
    if (!platform_path || text::ascii_iequals(*platform_path, "false")) {
      continue;
    }
    std::optional<std::string> version = catalog_version(catalog, section);
    if (!version) {
      continue;
    }
    const bool system_accepted = probe_accepted(section);
    // A section that was not just installed and still needs its download must not be recorded with
    // the catalog's version, which is not on disk yet. With 3 in the catalog and 2 in the previous
    // record, it stays at 2. Without a previous record to keep, the catalog's version is used
    // throughout.
    if (keep != nullptr && !keep->installed_sections.contains(section) &&
        helper_needs_download(tools_dir, catalog, keep->previous, section, system_accepted)) {
      version = runtime::catalog_lookup(keep->previous, section, "version");
      if (!version || version->empty()) {
        continue;
      }
    }
    // A finished block reads, for example, [tool.abc], version=2, system=true, system_version=1.9,
    // then an empty line. The last two entries appear only for an accepted system helper, and
    // system_version only when the probe found one.
    record += "[" + section + "]\n";
    record += "version=" + *version + "\n";
    if (system_accepted) {
      record += "system=true\n";
      const std::string system_version = probe_version(section);
      if (!system_version.empty()) {
        record += "system_version=" + system_version + "\n";
      }
    }
    record += "\n";
  }
  return record;
}

bool write_installed_versions(const fs::path& tools_dir, const runtime::Catalog& catalog,
                              const PreviousRecord* keep) {
  // The whole text is built before the write starts. The caller learns only whether the write
  // succeeded, not why it failed.
  const std::string record = installed_versions_text(tools_dir, catalog, keep);
  return platform::write_file_atomically(runtime::installed_versions_path(tools_dir), record).ok();
}

}  // namespace corvanthel::bootstrap
