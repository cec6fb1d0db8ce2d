// The helper readiness commands: ensure_helpers_ready fetches the manifest, probes system copies,
// downloads and installs what is missing or old, and records it (with no site to reach, it takes
// the helpers this machine has); verify_helpers_ready reports where every helper resolves and
// whether it can run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bootstrap/download_client.hpp"
#include "core/commands/command.hpp"
#include "core/json.hpp"

namespace corvanthel::bootstrap {

inline constexpr std::string_view kSetupFailedPrefix =
    "Corvanthel could not download the helper tools it needs.";
inline constexpr std::string_view kSetupFailedText =
    "Corvanthel could not download the helper tools it needs. Check your internet connection "
    "and try again.";
inline constexpr std::string_view kSetupAlreadyRunningText = "Helper set-up is already running.";

struct BootstrapResult {
  bool ok = false;
  std::string message;
};
Json to_json(const BootstrapResult& result);

// The prefixed sentence for an error text; the fixed sentence when the text is blank.
BootstrapResult setup_failure(std::string_view error_text);

struct BootstrapProgress {
  std::uint32_t completed = 0;
  std::uint32_t total = 1;
  std::string message;
};
Json to_json(const BootstrapProgress& progress);

using BootstrapProgressCallback = std::function<void(const BootstrapProgress&)>;

struct BootstrapVerifyEntry {
  std::string name;
  bool resolved = false;
  std::string path;
};

struct BootstrapVerifyResult {
  bool ok = true;
  std::vector<BootstrapVerifyEntry> tools;
};
Json to_json(const BootstrapVerifyResult& result);

// One set-up writer at a time in the process, across both set-up roads. Move-only.
class SetupWriterGuard {
 public:
  // None while another set-up step holds it.
  static std::optional<SetupWriterGuard> try_acquire();
  SetupWriterGuard(SetupWriterGuard&& other) noexcept : is_held_(other.is_held_) {
    other.is_held_ = false;
  }
  SetupWriterGuard& operator=(SetupWriterGuard&&) = delete;
  ~SetupWriterGuard();

 private:
  SetupWriterGuard() : is_held_(true) {}
  bool is_held_;
};

// Runs on the calling thread; blocks on the network, the disk and child processes. When no
// server answers the manifest request (a download host this build cannot reach), nothing is
// downloaded and nothing recorded: the set-up is ready when every helper of the built-in catalog
// resolves on this machine (the Debian packages, the copies the build placed beside the program),
// and otherwise names the first missing helper and what provides it.
BootstrapResult download_missing_helpers(std::string_view built_in_catalog_text,
                                         const std::filesystem::path& tools_dir,
                                         HelperDownloader& downloader,
                                         const BootstrapProgressCallback& progress);

// Every helper of the built-in catalog, in its order, with its resolution and readiness.
BootstrapVerifyResult verify_helpers();

Result<Json> ensure_helpers_ready_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args);
Result<Json> ensure_helpers_ready_lost_worker(std::string_view failure);
Result<Json> verify_helpers_ready_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args);
Result<Json> verify_helpers_ready_lost_worker(std::string_view failure);

}  // namespace corvanthel::bootstrap
