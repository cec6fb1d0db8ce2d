// Platform profiles as plain data.
#include "core/platform/platform_profile.hpp"

namespace corvanthel::platform {
namespace {

// Supplies the Linux values that platform-dependent code looks up instead of branching on the
// system. current_profile hands out the table that linux_profile builds, so callers of either
// share one object. The provider texts are sentence parts that get a continuation appended, so
// they carry no final period.
constexpr const char* kRebuildProvider =
    "Build Corvanthel again with make build, which places it next to the program";
constexpr const char* kFfmpegProvider = "Install the Debian package ffmpeg";

}  // namespace

const PlatformProfile& linux_profile() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference. The designated initializers must stay in the order in which PlatformProfile
  // declares its fields.
  static const PlatformProfile profile{
      .name = "linux",
      .catalog_keys = {{"path_linux", "zip_linux"}},
      .installer_key = "path_linux",
      .downloaded_tools_subfolder = "linux",
      .executable_suffix = "",
      .helper_program_files = {{"qpdf", "qpdf/bin/qpdf"}, {"gs", "gs/bin/gs"}},
      .helper_alternate_program_files = {},
      .helper_proof_files = {{"qpdf", "qpdf/bin/qpdf"}, {"gs", "gs/bin/gs"}},
      .finds_helpers_beside_program = true,
      .helper_providers =
          {
              {"bun", kRebuildProvider},
              {"ffmpeg", kFfmpegProvider},
              {"ffprobe", kFfmpegProvider},
              {"gs", "Install the Debian package ghostscript"},
              {"pdfcpu", kRebuildProvider},
              {"qpdf", "Install the Debian package qpdf"},
              {"yt-dlp", "Install the Debian package yt-dlp"},
          },
      .cookie_browsers =
          {
              {BrowserProfileBase::config_home, "google-chrome", "chrome", "Google Chrome"},
              {BrowserProfileBase::config_home, "microsoft-edge", "edge", "Microsoft Edge"},
              {BrowserProfileBase::config_home, "BraveSoftware/Brave-Browser", "brave", "Brave"},
              {BrowserProfileBase::home, ".mozilla/firefox", "firefox", "Firefox"},
          },
  };
  return profile;
}

// The one place that decides which profile the build uses.
const PlatformProfile& current_profile() { return linux_profile(); }

}  // namespace corvanthel::platform
