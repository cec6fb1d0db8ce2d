// Events on their way to the page: "job-progress" is handed on at most once per frame, the
// frame's events as one ordered list; every other event goes at once, after what is held.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace corvanthel::page_host {

inline constexpr std::chrono::milliseconds kEventFrame{16};

// Held events handed on at once when this many wait, so a flood never outgrows a replay list.
inline constexpr size_t kMaxEventsPerBatch = 250;

inline constexpr std::string_view kBatchedEvent = "job-progress";

inline bool is_batched_event(std::string_view event) { return event == kBatchedEvent; }

}  // namespace corvanthel::page_host
