// The one rule by which the media tools choose a frame size: the picture fits within a box,
// turned for a portrait picture, keeps its shape and is never enlarged; sides are made even
// where the encoder needs it.
#pragma once

#include <string>
#include <string_view>

namespace corvanthel::tools {

// A landscape box; a portrait picture fits within it turned.
struct FrameBox {
  int long_side = 0;
  int short_side = 0;
};

// The scale filter's options (after "scale=") that fit the picture, as the filter sees it
// upright, within `box`: its shape kept, never enlarged, both sides even when `even`.
std::string fit_frame_term(FrameBox box, bool even);

// The scale filter that makes both sides even, taking at most one pixel off each.
inline constexpr std::string_view kEvenFrameFilter = "scale=trunc(iw/2)*2:trunc(ih/2)*2";

// The video encoder refuses a 4:2:0 picture with an odd side: libx264 and libx265.
bool needs_even_frame(std::string_view video_codec);

}  // namespace corvanthel::tools
