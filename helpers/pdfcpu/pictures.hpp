// Reading pictures (JPEG headers, PNG, WebP, TIFF) and writing PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvanthel::pdfcpu {

enum class PictureFormat { jpeg, png, webp, tiff, unknown };

// Judged by the leading bytes, never by the file name.
PictureFormat sniff_picture_format(const std::string& bytes);

// 8-bit samples, row after row without padding.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;    // 1 (gray) or 3 (RGB)
  std::string samples;  // width * height * channels bytes
  std::string alpha;    // width * height bytes, or empty when fully opaque
};

struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;           // 1, 3 or 4
  bool inverted_cmyk = false;   // Adobe CMYK, stored inverted
  int orientation = 1;          // Exif orientation 1..8; 1 when absent
};

// The following throw ToolError with the decoder's reason.
JpegHeader read_jpeg_header(const std::string& bytes);
Picture decode_png(const std::string& bytes);
Picture decode_webp(const std::string& bytes);
Picture decode_tiff(const std::filesystem::path& path);

// Drops the alpha plane when every sample is opaque.
void drop_opaque_alpha(Picture& picture);

// channels 1 or 3 with optional alpha, as in Picture.
std::string encode_png(const Picture& picture);

}  // namespace corvanthel::pdfcpu
