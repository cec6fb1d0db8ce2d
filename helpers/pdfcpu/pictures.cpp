/*
 * Decodes pictures into 8-bit gray or RGB samples with a separate alpha plane, and encodes that
 * form as PNG. The PNG, WebP and TIFF decoders check the dimensions before allocating pixels,
 * produce interleaved samples and hand them to from_interleaved, which splits them. For JPEG only
 * the header and the Exif orientation are read. Libraries report failure through return values, a
 * callback or longjmp, and all of these surface as ToolError. TIFF messages travel through one
 * string shared by the whole process, so decode_tiff must not run on two threads at once.
 */
#include "pictures.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "tool_error.hpp"

namespace corvanthel::pdfcpu {
namespace {

// Larger pictures are refused rather than exhausting memory.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

void check_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    throw ToolError("the picture has no pixels");
  }
  // The callers pass 32-bit dimensions, so the 64-bit product cannot overflow. 16384x16384 is
  // exactly 2^28 and passes; 16384x16385 is refused.
  if (width * height > kMaxPixels) {
    throw ToolError("the picture is too large (" + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels)");
  }
}

// Splits interleaved samples with a trailing alpha sample into colour and alpha planes.
Picture from_interleaved(const unsigned char* pixels, std::uint32_t width, std::uint32_t height,
                         int colour_channels, bool has_alpha) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = colour_channels;
  const std::size_t count = std::size_t{width} * height;
  const int step = colour_channels + (has_alpha ? 1 : 0);
  picture.samples.resize(count * colour_channels);
  if (has_alpha) {
    picture.alpha.resize(count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    // With RGBA the step is 4: pixel 2 starts at byte 8, its colours go to samples[6] to
    // samples[8], and byte 11 goes to alpha[2].
    const unsigned char* pixel = pixels + i * step;
    for (int c = 0; c < colour_channels; ++c) {
      picture.samples[i * colour_channels + c] = static_cast<char>(pixel[c]);
    }
    if (has_alpha) {
      picture.alpha[i] = static_cast<char>(pixel[colour_channels]);
    }
  }
  drop_opaque_alpha(picture);
  return picture;
}

// libjpeg only knows the address of base, and jpeg_error_exit casts it back to the whole struct,
// so base must stay the first member.
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// text is formatted before the jump, while the decoder's state is still intact.
extern "C" void jpeg_error_exit(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Keeps libjpeg's warnings and trace messages off standard error; they do not make the read fail.
extern "C" void jpeg_quiet(j_common_ptr, int) {}

// Plain C data only between setjmp and longjmp.
bool read_jpeg_header_raw(const unsigned char* data, unsigned long size, JpegHeader* header,
                          char* message) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpeg_error_exit;
  errors.base.emit_message = jpeg_quiet;
  errors.message[0] = '\0';
  // setjmp gives 0 when first called and 1 when jpeg_error_exit jumps back here. The message is
  // copied out because errors lives in this frame.
  if (setjmp(errors.jump) != 0) {
    std::strcpy(message, errors.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  header->width = info.image_width;
  header->height = info.image_height;
  header->components = info.num_components;
  header->inverted_cmyk = info.saw_Adobe_marker &&
                          (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK);
  jpeg_destroy_decompress(&info);
  return true;
}

// The Exif orientation tag of a JPEG's APP1 segment; 1 when there is none or it is unreadable.
int jpeg_orientation(const std::string& bytes) {
  // Reads past the end give 0, so offsets taken from the file cannot lead outside the string.
  const auto byte = [&](std::size_t at) -> unsigned {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
  };
  // Skips the two-byte start-of-image marker; from here on each segment is FF, a marker byte and a
  // length.
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && byte(at) == 0xFF) {
    const unsigned marker = byte(at + 1);
    // Extra FF bytes may pad the space before a marker, so advance by one and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // Start of scan or end of image: what follows is not a list of segments any more.
    if (marker == 0xDA || marker == 0xD9) {
      break;
    }
    // The length is big-endian and counts its own two bytes: 00 10 means 16, so 14 bytes of
    // content follow and the next marker is at body + 14.
    const std::size_t length = (byte(at + 2) << 8) | byte(at + 3);
    const std::size_t body = at + 4;
    if (length < 2 || body + length - 2 > bytes.size()) {
      break;
    }
    // The minimum is the length field (2), the Exif signature (6) and a TIFF header (8). The
    // signature is compared because APP1 also carries other data, such as XMP; its size is given
    // explicitly because it ends in NUL bytes.
    const bool exif = marker == 0xE1 && length >= 2 + 6 + 8 &&
                      bytes.compare(body, 6, std::string("Exif\0\0", 6)) == 0;
    if (exif) {
      const std::size_t tiff = body + 6;
      const std::size_t end = body + length - 2;
      const bool big_endian = byte(tiff) == 'M';
      const auto u16 = [&](std::size_t p) -> unsigned {
        return big_endian ? (byte(p) << 8) | byte(p + 1) : byte(p) | (byte(p + 1) << 8);
      };
      const auto u32 = [&](std::size_t p) -> std::size_t {
        return big_endian ? (std::size_t{u16(p)} << 16) | u16(p + 2)
                          : u16(p) | (std::size_t{u16(p + 2)} << 16);
      };
      // Offsets inside Exif count from the TIFF header, not from the start of the JPEG.
      const std::size_t ifd = tiff + u32(tiff + 4);
      if (ifd + 2 > end) {
        return 1;
      }
      const unsigned entries = u16(ifd);
      for (unsigned i = 0; i < entries; ++i) {
        // A directory is a two-byte count followed by 12-byte entries: tag (2), type (2), count
        // (4), value (4). A count larger than the segment can hold stops at the check below.
        const std::size_t entry = ifd + 2 + std::size_t{i} * 12;
        if (entry + 12 > end) {
          break;
        }
        // Type 3 is a 16-bit number, stored at the front of the value field in either byte order.
        // The big-endian entry 01 12 00 03 00 00 00 01 00 06 00 00 yields 6; values outside 1 to 8
        // become 1.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
          const unsigned value = u16(entry + 8);
          return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
      }
      return 1;
    }
    at = body + length - 2;
  }
  return 1;
}

// libtiff's handler gets no pointer to the caller's data, so the last message waits here for
// decode_tiff to put in its exception.
std::string tiff_last_error;

extern "C" void tiff_error(const char*, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, arguments);
  tiff_last_error = text;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

bool tiff_has_alpha(TIFF* tiff) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 0) {
    return false;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Extra samples of unspecified meaning do not count as alpha.
    if (kinds[i] == EXTRASAMPLE_ASSOCALPHA || kinds[i] == EXTRASAMPLE_UNASSALPHA) {
      return true;
    }
  }
  return false;
}

// Subtracting the extra samples lets gray with alpha qualify: 2 - 1 = 1. The defaulted reads
// supply one sample and no extras when the tags are absent. Palette pictures are not gray here,
// whatever their colours.
bool tiff_is_gray(TIFF* tiff) {
  uint16_t photometric = 0;
  uint16_t samples = 1;
  uint16_t extra_count = 0;
  uint16_t* extra_kinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_kinds);
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 0) {
    return false;
  }
  return (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
         samples - extra_count == 1;
}

}  // namespace

PictureFormat sniff_picture_format(const std::string& bytes) {
  const auto starts = [&](std::string_view prefix, std::size_t at = 0) {
    // The size test comes first because compare throws when its start lies past the end.
    return bytes.size() >= at + prefix.size() && bytes.compare(at, prefix.size(), prefix) == 0;
  };
  if (starts("\xFF\xD8\xFF")) {
    return PictureFormat::jpeg;
  }
  if (starts("\x89PNG\r\n\x1A\n")) {
    return PictureFormat::png;
  }
  // The four bytes between the two words hold the RIFF size, so they are skipped.
  if (starts("RIFF") && starts("WEBP", 8)) {
    return PictureFormat::webp;
  }
  // The explicit length of 4 keeps the NUL bytes; built from the bare literal, the view would end
  // at the first one.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) {
    return PictureFormat::tiff;
  }
  return PictureFormat::unknown;
}

JpegHeader read_jpeg_header(const std::string& bytes) {
  JpegHeader header;
  char message[JMSG_LENGTH_MAX] = {};
  if (!read_jpeg_header_raw(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<unsigned long>(bytes.size()), &header, message)) {
    throw ToolError(std::string("not a readable JPEG picture: ") + message);
  }
  check_dimensions(header.width, header.height);
  header.orientation = jpeg_orientation(bytes);
  if (header.components != 1 && header.components != 3 && header.components != 4) {
    throw ToolError("JPEG pictures with " + std::to_string(header.components) +
                    " colour components are not supported");
  }
  return header;
}

Picture decode_png(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    throw ToolError(std::string("not a readable PNG picture: ") + image.message);
  }
  // Both flags describe the file and must be read before image.format is overwritten with the
  // wanted output layout.
  const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  try {
    check_dimensions(image.width, image.height);
  } catch (...) {
    // libpng has held memory since the begin call, and only finishing the read or this call
    // releases it.
    png_image_free(&image);
    throw;
  }
  image.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                        : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means packed rows, which is what from_interleaved expects.
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw ToolError("not a readable PNG picture: " + reason);
  }
  return from_interleaved(pixels.data(), image.width, image.height, colour ? 3 : 1, alpha);
}

Picture decode_webp(const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
    throw ToolError("not a readable WebP picture");
  }
  if (features.has_animation != 0) {
    throw ToolError("animated WebP pictures are not supported");
  }
  // The header's dimensions are checked before WebPDecode allocates the pixels.
  check_dimensions(static_cast<std::uint64_t>(features.width),
                   static_cast<std::uint64_t>(features.height));
  int width = 0;
  int height = 0;
  const bool alpha = features.has_alpha != 0;
  uint8_t* pixels = alpha ? WebPDecodeRGBA(data, bytes.size(), &width, &height)
                          : WebPDecodeRGB(data, bytes.size(), &width, &height);
  if (pixels == nullptr) {
    throw ToolError("not a readable WebP picture");
  }
  // Frees the decoder's buffer even when from_interleaved throws.
  std::unique_ptr<uint8_t, void (*)(void*)> owned(pixels, WebPFree);
  return from_interleaved(pixels, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(height), 3, alpha);
}

Picture decode_tiff(const std::filesystem::path& path) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(tiff_error);
  // Cleared so that a failure cannot be reported with an earlier picture's message.
  tiff_last_error.clear();
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) {
    throw ToolError("not a readable TIFF picture: " + tiff_last_error);
  }
  uint32_t width = 0;
  uint32_t height = 0;
  // A missing tag leaves its zero, which check_dimensions then refuses.
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  check_dimensions(width, height);
  std::vector<uint32_t> raster(std::size_t{width} * height);
  // Picture wants the top row first, while libtiff's plain RGBA call puts the bottom row first.
  if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT,
                                0) == 0) {
    throw ToolError("not a readable TIFF picture: " + tiff_last_error);
  }
  const bool alpha = tiff_has_alpha(tiff.get());
  const bool gray = tiff_is_gray(tiff.get());
  const int channels = gray ? 1 : 3;
  std::vector<unsigned char> pixels;
  pixels.reserve(raster.size() * (channels + 1));
  for (const uint32_t value : raster) {
    const unsigned a = TIFFGetA(value);
    unsigned colour[3] = {TIFFGetR(value), TIFFGetG(value), TIFFGetB(value)};
    if (alpha) {
      // The RGBA interface premultiplies; undo it.
      for (unsigned& c : colour) {
        // Adding a / 2 rounds to nearest: c = 50 with a = 100 gives (12750 + 50) / 100 = 128. The
        // cap covers a colour above its alpha: c = 101 gives 258, stored as 255. Zero alpha would
        // divide by zero, so its colour becomes black.
        c = a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a);
      }
    }
    // Gray pixels have equal red, green and blue, so the first is enough.
    for (int c = 0; c < channels; ++c) {
      pixels.push_back(static_cast<unsigned char>(colour[c]));
    }
    if (alpha) {
      pixels.push_back(static_cast<unsigned char>(a));
    }
  }
  return from_interleaved(pixels.data(), width, height, channels, alpha);
}

// A single sample below 255 keeps the whole plane. An already empty plane stays empty.
void drop_opaque_alpha(Picture& picture) {
  if (picture.alpha.find_first_not_of('\xFF') == std::string::npos) {
    picture.alpha.clear();
  }
}

// Interleaves the planes again, the reverse of from_interleaved. Nothing here checks the sizes:
// samples must hold width * height * channels bytes, and alpha must be empty or hold width *
// height.
std::string encode_png(const Picture& picture) {
  const bool alpha = !picture.alpha.empty();
  const std::size_t count = std::size_t{picture.width} * picture.height;
  const int step = picture.channels + (alpha ? 1 : 0);
  std::vector<unsigned char> pixels(count * step);
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < picture.channels; ++c) {
      pixels[i * step + c] = static_cast<unsigned char>(picture.samples[i * picture.channels + c]);
    }
    if (alpha) {
      pixels[i * step + picture.channels] = static_cast<unsigned char>(picture.alpha[i]);
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = picture.channels == 3 ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                                       : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  png_alloc_size_t size = 0;
  // With no output buffer, libpng only computes the size needed; the second call writes the bytes.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) == 0) {
    throw ToolError(std::string("cannot encode PNG: ") + image.message);
  }
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr) == 0) {
    throw ToolError(std::string("cannot encode PNG: ") + image.message);
  }
  // The second call sets size to the bytes really written, so the string is cut to match.
  bytes.resize(size);
  return bytes;
}

}  // namespace corvanthel::pdfcpu
