// ensure_helpers_ready and verify_helpers_ready.
#include "core/bootstrap/readiness.hpp"

#include <atomic>
#include <system_error>

#include "core/bootstrap/helper_install.hpp"
#include "core/bootstrap/version_probe.hpp"
#include "core/commands/app_handle.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/files.hpp"
#include "core/runtime/catalog.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/text.hpp"

namespace corvanthel::bootstrap {
namespace {

// Brings the helper tools up to date in one blocking pass, and separately reports where they
// resolve. The pass settles on a catalog from the fetched manifest and the built-in text, probes
// the helpers, compares them with the recorded versions, then fetches and installs the outdated
// sections one by one; the versions are recorded after the last install succeeds. Failures come
// back as a result with ok false and a sentence for the user. This flag is the process-wide lock
// behind SetupWriterGuard, which the chunked set-up commands take as well.
std::atomic<bool> g_setup_writer_busy{false};

// With no site to ask, the helpers this machine already has are the ones used: ready when every
// helper of the catalog resolves, else the first missing one named with what provides it.
BootstrapResult use_helpers_on_this_machine(const runtime::Catalog& catalog,
                                            const BootstrapProgressCallback& progress) {
  const std::filesystem::path root = runtime::default_bundle_root();
  for (const std::string& section : runtime::list_tool_sections(catalog)) {
    // Drops the five-character section prefix to get the helper's name; substr throws if a section
    // name is shorter than that.
    const std::string name = section.substr(5);
    if (!runtime::is_helper_ready(name, root)) {
      return {false, runtime::helper_missing_text(name)};
    }
  }
  // The callback may be empty, and calling an empty std::function throws.
  if (progress) {
    progress({1, 1, "Helpers ready"});
  }
  return {true, ""};
}

}  // namespace

Json to_json(const BootstrapResult& result) {
  return Json{{"ok", result.ok}, {"message", result.message}};
}

BootstrapResult setup_failure(std::string_view error_text) {
  const std::string_view trimmed = text::trim(error_text);
  if (trimmed.empty()) {
    return {false, std::string(kSetupFailedText)};
  }
  // The reason follows the fixed sentence after one space: " timed out " ends the message with
  // "needs. timed out".
  return {false, std::string(kSetupFailedPrefix) + " " + std::string(trimmed)};
}

Json to_json(const BootstrapProgress& progress) {
  return Json{{"completed", progress.completed},
              {"total", progress.total},
              {"message", progress.message}};
}

Json to_json(const BootstrapVerifyResult& result) {
  Json tools = Json::array();
  for (const BootstrapVerifyEntry& entry : result.tools) {
    tools.push_back(Json{{"name", entry.name}, {"resolved", entry.resolved}, {"path", entry.path}});
  }
  return Json{{"ok", result.ok}, {"tools", std::move(tools)}};
}

std::optional<SetupWriterGuard> SetupWriterGuard::try_acquire() {
  bool expected = false;
  // Test and set happen in one atomic step, so two threads cannot both see the flag free. The
  // loser gets nullopt at once; nothing here waits.
  if (!g_setup_writer_busy.compare_exchange_strong(expected, true)) {
    return std::nullopt;
  }
  return SetupWriterGuard();
}

SetupWriterGuard::~SetupWriterGuard() {
  // A moved-from guard has is_held_ false. Without this test, destroying the emptied temporary
  // would free the flag while the new owner still relies on it.
  if (is_held_) {
    g_setup_writer_busy.store(false);
  }
}

BootstrapResult download_missing_helpers(std::string_view built_in_catalog_text,
                                         const std::filesystem::path& tools_dir,
                                         HelperDownloader& downloader,
                                         const BootstrapProgressCallback& progress) {
  // Reports success without touching the disk or the network.
  if (platform::skip_tools_download()) {
    return {true, ""};
  }
  std::error_code error;
  std::filesystem::create_directories(tools_dir, error);
  if (error || !std::filesystem::is_directory(tools_dir)) {
    return {false, kToolsFolderFailureText};
  }
  const std::string base = downloads_base();
  Result<std::string> remote = downloader.fetch_text(base + "/corvanthel-versions.ini");
  // The fallback is for silence from the site. If a server answered but the fetch failed, the pass
  // goes on with an empty remote text.
  if (!remote && !downloader.site_answered()) {
    return use_helpers_on_this_machine(runtime::parse_catalog_ini(built_in_catalog_text), progress);
  }
  const std::string remote_text = remote ? *remote : std::string();
  // The last argument tells whether there is a remote text to consider; a body of nothing but
  // white space counts as none.
  const runtime::Catalog catalog = runtime::parse_catalog_ini(
      choose_catalog_text(built_in_catalog_text, remote_text, !text::is_blank(remote_text)));

  // Must come before the loop below, which passes probe_accepted for each section into the
  // download decision.
  probe_helpers_afresh(catalog);
  const runtime::Catalog installed = runtime::parse_catalog_ini(
      runtime::installed_versions_text(tools_dir));

  std::vector<std::string> kept;
  for (const std::string& section : runtime::list_tool_sections(catalog)) {
    if (helper_needs_download(tools_dir, catalog, installed, section, probe_accepted(section))) {
      kept.push_back(section);
    }
  }
  // With nothing to download the total is 1, so the closing report reads 1 of 1 and not 0 of 0.
  const auto total = static_cast<std::uint32_t>(kept.empty() ? 1 : kept.size());
  const auto report = [&](BootstrapProgress update) {
    if (progress) {
      progress(update);
    }
  };

  for (std::uint32_t i = 0; i < kept.size(); ++i) {
    const std::string& section = kept[i];
    const std::string name = section.substr(5);
    // Sent before the work, so completed counts the sections already passed: the second of three
    // reports completed 1, total 3 and the text "(2 of 3)".
    report({i, total,
            "Downloading " + name + " (" + std::to_string(i + 1) + " of " +
                std::to_string(total) + ")"});
    const auto platform_path = runtime::catalog_platform_path(catalog, section);
    // No artifact for this platform, either through a missing path or the word false in any letter
    // case. The section still counts in the total.
    if (!platform_path || text::ascii_iequals(*platform_path, "false")) {
      continue;
    }
    // Checked before the fetch, so a refused entry costs no download.
    if (auto refusal = unsafe_install_entry_text(catalog, section)) {
      return setup_failure(*refusal);
    }
    Result<Bytes> bytes = downloader.fetch_bytes(base + "/" + *platform_path);
    if (!bytes) {
      return setup_failure(bytes.error());
    }
    const auto zip_key = runtime::catalog_platform_zip(catalog, section).zip_key;
    Result<void> installed_now = install_helper_artifact(
        tools_dir, section, *bytes, runtime::catalog_lookup(catalog, section, zip_key));
    if (!installed_now) {
      return setup_failure(installed_now.error());
    }
  }
  // Reached also when nothing was downloaded. An earlier failure returns before this, leaving
  // helpers already installed in place but not recorded by this call.
  if (!write_installed_versions(tools_dir, catalog)) {
    return setup_failure("Could not record the installed helper versions.");
  }
  report({total, total, "Helpers ready"});
  return {true, ""};
}

BootstrapVerifyResult verify_helpers() {
  const runtime::Catalog catalog = runtime::bundled_catalog();
  const std::filesystem::path root = runtime::default_bundle_root();
  BootstrapVerifyResult result;
  // Every helper is listed, also those this platform takes from the system only.
  for (const std::string& section : runtime::list_tool_sections(catalog)) {
    const std::string name = section.substr(5);
    BootstrapVerifyEntry entry{
        .name = name,
        .resolved = runtime::is_helper_ready(name, root),
        .path = text::path_to_text(runtime::resolve_helper_path(name, root)),
    };
    // One unresolved helper turns ok false for good, yet the loop goes on so the list stays
    // complete. This must read entry before the move on the next line.
    result.ok = result.ok && entry.resolved;
    result.tools.push_back(std::move(entry));
  }
  return result;
}

Result<Json> ensure_helpers_ready_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args) {
  if (platform::skip_tools_download()) {
    return to_json(BootstrapResult{true, ""});
  }
  if (context.app != nullptr) {
    context.app->emit("bootstrap-step", Json{{"step_id", "catalog"}, {"state", "running"}});
  }
  // Held until the function returns, so it covers the whole download. A refusal is an ordinary
  // result with ok false, not a command error.
  std::optional<SetupWriterGuard> guard = SetupWriterGuard::try_acquire();
  if (!guard) {
    return to_json(BootstrapResult{false, std::string(kSetupAlreadyRunningText)});
  }
  HttpHelperDownloader downloader(build_http_client());
  commands::AppHandle* app = context.app;
  // Without an app handle the set-up still runs, just without progress events.
  const BootstrapProgressCallback progress = [app](const BootstrapProgress& update) {
    if (app != nullptr) {
      app->emit("bootstrap-progress", to_json(update));
    }
  };
  return to_json(download_missing_helpers(runtime::bundled_catalog_text(),
                                          runtime::downloaded_tools_dir(), downloader, progress));
}

// Answers in the same shape as a failed set-up, so the caller handles a lost worker like any other
// failure.
Result<Json> ensure_helpers_ready_lost_worker(std::string_view failure) {
  return to_json(BootstrapResult{false, std::string(kSetupFailedText)});
}

Result<Json> verify_helpers_ready_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args) {
  return to_json(verify_helpers());
}

Result<Json> verify_helpers_ready_lost_worker(std::string_view failure) {
  // ok has to be set here because a default BootstrapVerifyResult starts as true.
  return to_json(BootstrapVerifyResult{.ok = false, .tools = {}});
}

}  // namespace corvanthel::bootstrap
