// The update check: manifest reading, version comparison and installer URLs.
#include "core/update/update_check.hpp"

#include "core/bootstrap/download_client.hpp"
#include "core/platform/platform_profile.hpp"
#include "core/runtime/catalog.hpp"
#include "core/text.hpp"

namespace corvanthel::update {
namespace {

// An optional single "+", then one or more ASCII digits, at most 4294967295.
std::uint32_t version_piece(std::string_view piece) {
  // Only one plus is dropped: "+7" reads as 7, while in "++7" the second plus reaches the digit
  // loop and makes the piece 0.
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
  }
  if (piece.empty()) {
    return 0;
  }
  // Wider than the result so that overflow can be seen. The check after each digit keeps the value
  // within 32 bits before the next multiplication, so "4294967296" ends as 0 instead of wrapping
  // round.
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') {
      return 0;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) {
      return 0;
    }
  }
  return static_cast<std::uint32_t>(value);
}

// "." or "..", also with the dots percent-encoded.
bool is_dot_segment(std::string_view segment) {
  // Lower-casing comes first so that "%2E" is found as well: ".%2E" turns into "..". Three dots or
  // a name such as "..a" are not dot segments.
  const std::string lower = text::replace_all(text::ascii_lower(segment), "%2e", ".");
  return lower == "." || lower == "..";
}

}  // namespace

// The installer_path key is present in every answer, as null when the manifest names no installer
// or its path was refused.
Json to_json(const UpdateCheckResult& result) {
  Json out = Json::object();
  out["current_version"] = result.current_version;
  out["latest_version"] = result.latest_version;
  out["update_available"] = result.update_available;
  out["installer_path"] = result.installer_path ? Json(*result.installer_path) : Json(nullptr);
  return out;
}

// The backslash search covers the whole text, query and fragment included, while the segment walk
// stops at the first "?" or "#".
bool may_leave_downloads_folder(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) {
    return true;
  }
  const size_t end = path.find_first_of("?#");
  const std::string_view segments = path.substr(0, end);
  size_t start = 0;
  // The "<=" lets the empty segment after a closing "/" be looked at too. The last segment sets
  // start to size + 1, which ends the loop. For "a/../b" the second round sees ".." and answers
  // true.
  while (start <= segments.size()) {
    const size_t slash = segments.find('/', start);
    const size_t stop = slash == std::string_view::npos ? segments.size() : slash;
    if (is_dot_segment(segments.substr(start, stop - start))) {
      return true;
    }
    start = stop + 1;
  }
  return false;
}

std::string downloads_location() { return bootstrap::downloads_base(); }

std::string manifest_url() { return downloads_location() + "/" + std::string(kManifestFileName); }

// Name and version are required, and a missing name is reported first. A missing installer key is
// no error: the field stays empty and the check can still tell whether a newer version exists.
Result<UpdateManifest> parse_update_manifest(std::string_view manifest_text) {
  const runtime::Catalog catalog = runtime::parse_catalog_ini(manifest_text);
  auto name = runtime::catalog_lookup(catalog, "app", "name");
  if (!name) {
    return make_error("Manifest is missing [app] name.");
  }
  auto version = runtime::catalog_lookup(catalog, "app", "version");
  if (!version) {
    return make_error("Manifest is missing [app] version.");
  }
  return UpdateManifest{
      .name = std::move(*name),
      .version = std::move(*version),
      .installer_path =
          runtime::catalog_lookup(catalog, "app", platform::current_profile().installer_key),
  };
}

std::array<std::uint32_t, 3> parse_app_version(std::string_view version) {
  std::array<std::uint32_t, 3> parts = {0, 0, 0};
  size_t start = 0;
  for (size_t index = 0; index < parts.size() && start <= version.size(); ++index) {
    const size_t dot = version.find('.', start);
    const size_t stop = dot == std::string_view::npos ? version.size() : dot;
    parts[index] = version_piece(version.substr(start, stop - start));
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  return parts;
}

std::string installer_url_from_path(std::string_view path) {
  std::string_view rest = text::trim(path);
  // Leading slashes go so that the path is joined below the downloads location with exactly one:
  // "//linux/setup" ends in "/linux/setup".
  while (!rest.empty() && rest.front() == '/') {
    rest.remove_prefix(1);
  }
  if (rest.empty() || may_leave_downloads_folder(rest)) {
    return {};
  }
  return downloads_location() + "/" + std::string(rest);
}

Result<UpdateCheckResult> evaluate_update_manifest(std::string_view manifest_text,
                                                   std::string_view running_version) {
  auto manifest = parse_update_manifest(manifest_text);
  if (!manifest) {
    return std::move(manifest).take_error();
  }
  UpdateCheckResult result;
  result.current_version = std::string(running_version);
  result.latest_version = manifest->version;
  // Arrays compare piece by piece from the left, as numbers: 1.10.0 is newer than 1.9.9, and an
  // equal version is no update.
  result.update_available =
      parse_app_version(manifest->version) > parse_app_version(running_version);
  // Filled in whether or not an update is available. A refused path only leaves the field empty;
  // the version answer still stands.
  if (manifest->installer_path) {
    std::string url = installer_url_from_path(*manifest->installer_path);
    if (!url.empty()) {
      result.installer_path = std::move(url);
    }
  }
  return result;
}

std::optional<std::string> fetch_update_manifest() {
  bootstrap::HttpHelperDownloader downloader(bootstrap::build_http_client());
  auto fetched = downloader.fetch_text(manifest_url());
  // A blank answer counts as a failed fetch, so the caller reports an unreachable site rather than
  // a manifest without a name.
  if (!fetched || text::is_blank(*fetched)) {
    return std::nullopt;
  }
  return std::move(*fetched);
}

Result<UpdateCheckResult> run_update_check_remote() {
  const std::optional<std::string> remote = fetch_update_manifest();
  if (!remote) {
    return make_error(kUnreachableSiteText);
  }
  return evaluate_update_manifest(*remote, kRunningVersion);
}

// Judges manifest text handed over in the call's arguments, without any download;
// check_update_remote_command fetches the text itself.
Result<Json> check_update_command(const commands::CommandContext&,
                                  const commands::CommandArgs& args) {
  auto manifest_text = args.text("manifestText");
  if (!manifest_text) {
    return std::move(manifest_text).take_error();
  }
  auto result = evaluate_update_manifest(*manifest_text, kRunningVersion);
  if (!result) {
    return std::move(result).take_error();
  }
  return to_json(*result);
}

Result<Json> check_update_remote_command(const commands::CommandContext&,
                                         const commands::CommandArgs&) {
  auto result = run_update_check_remote();
  if (!result) {
    return std::move(result).take_error();
  }
  return to_json(*result);
}

// The failure text is not passed on; the page gets one fixed message.
Result<Json> check_update_remote_lost(std::string_view) {
  return make_error("The update check was interrupted. Try again.");
}

}  // namespace corvanthel::update
