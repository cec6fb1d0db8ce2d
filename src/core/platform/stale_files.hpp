// Leftovers of earlier runs of this program: files of its own naming that a killed run could
// not remove, found by name and age.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace corvanthel::platform {

// When this process started, by the system's process table; none when that cannot be read.
std::optional<std::chrono::system_clock::time_point> process_start_time();

// Removes from `folder` (itself reached as given) every regular file whose name `is_leftover`
// takes and whose modification time is before `before`. A link, a folder or anything else of
// that name is left alone and never followed; failures are ignored. The number removed.
std::size_t remove_stale_files(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view name)>& is_leftover,
                               std::chrono::system_clock::time_point before);

}  // namespace corvanthel::platform
