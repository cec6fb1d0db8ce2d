// The frame-size rule of the media tools.
#include "core/tools/media/frame_size.hpp"

namespace corvanthel::tools {

std::string fit_frame_term(FrameBox box, bool even) {
  const std::string long_side = std::to_string(box.long_side);
  const std::string short_side = std::to_string(box.short_side);
  std::string term;
  if (box.long_side == box.short_side) {
    term = "w='min(" + long_side + ",iw)':h='min(" + long_side + ",ih)'";
  } else {
    // The scale filter sees the picture turned upright, so its own sides tell a portrait.
    term = "w='if(gte(iw,ih),min(" + long_side + ",iw),min(" + short_side + ",iw))'" +
           ":h='if(gte(iw,ih),min(" + short_side + ",ih),min(" + long_side + ",ih))'";
  }
  term += ":force_original_aspect_ratio=decrease";
  if (even) {
    term += ":force_divisible_by=2";
  }
  return term;
}

bool needs_even_frame(std::string_view video_codec) {
  return video_codec == "libx264" || video_codec == "libx265";
}

}  // namespace corvanthel::tools
