// The application data folder, the default save folder, and reading and writing files there.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/platform/files.hpp"
#include "core/result.hpp"

namespace corvanthel::state {

inline constexpr const char* kAppName = "Corvanthel";

std::filesystem::path app_data_dir();
std::filesystem::path default_save_dir();

// Reads a whole file under app_data_dir; content that is not valid UTF-8 is an error.
platform::FileRead read_app_data_file(const std::filesystem::path& relative);

// Creates every missing parent of folder/relative, then writes the file atomically.
Result<void> write_file_creating_parents(const std::filesystem::path& folder,
                                         const std::filesystem::path& relative,
                                         std::string_view contents);

}  // namespace corvanthel::state
