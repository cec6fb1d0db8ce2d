// Platform profiles as plain data.
#include "core/platform/platform_profile.hpp"

namespace corvanthel::platform {

const PlatformProfile& linux_profile() {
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
              {"bun", "Build Corvanthel again with make build, which places it next to the program"},
              {"ffmpeg", "Install the Debian package ffmpeg"},
              {"ffprobe", "Install the Debian package ffmpeg"},
              {"gs", "Install the Debian package ghostscript"},
              {"pdfcpu",
               "Build Corvanthel again with make build, which places it next to the program"},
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

const PlatformProfile& current_profile() { return linux_profile(); }

}  // namespace corvanthel::platform
