// "cleanup_disk": what the scan is asked to do and where it looks: the options, the three
// presets with their walk budgets, the ordered scan locations and the dry-run plan text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_options.hpp"
#include "core/jobs/job_request.hpp"
#include "core/result.hpp"

namespace corvanthel::tools {

enum class CleanupDiskPreset : std::uint8_t { fast = 0, balanced = 1, deep = 2 };

std::uint64_t walk_budget(CleanupDiskPreset preset);
// "fast", "balanced" or "deep".
std::string_view preset_plan_name(CleanupDiskPreset preset);

struct CleanupDiskOptions {
  std::vector<std::filesystem::path> extra_roots;
  CleanupDiskPreset preset = CleanupDiskPreset::balanced;
};

struct CleanupLocation {
  std::filesystem::path path;
  std::string label;
};

Result<CleanupDiskOptions> read_cleanup_disk_options(const jobs::JobRequest& request);

// The option keys read_cleanup_disk_options reads.
std::span<const jobs::OptionDeclaration> cleanup_disk_option_declarations();

// The locations in scan order, each comparison key (canonical form, else the path) taken once.
std::vector<CleanupLocation> cleanup_disk_locations(
    CleanupDiskPreset preset, const std::vector<std::filesystem::path>& extra_roots);

// The deep preset's roots after "/": mounted block-device and network file systems in mount
// order, without squashfs images, protected mount points and mounts of single files.
std::vector<std::filesystem::path> mounted_scan_roots();

// The last name of the path when there is one and it is valid text, else the fallback.
std::string last_name_or(const std::filesystem::path& path, std::string_view fallback);

// The scan a dry run describes: its preset and how many locations it covers.
Result<std::string> plan_cleanup_disk_scan(const CleanupDiskOptions& options);

}  // namespace corvanthel::tools
