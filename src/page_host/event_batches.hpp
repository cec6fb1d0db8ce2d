// Events on their way to the page: "job-progress" is handed on at most once per frame. The first
// one after a quiet frame (a job's first progress) goes at once and opens a frame; the ones
// after it in the frame are held and go as one ordered list when it ends, and the frame goes on
// while it has something to hand on. Every other event goes at once, after what is held, and
// ends the frame, so the progress after it (the next job's first) goes at once too.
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
