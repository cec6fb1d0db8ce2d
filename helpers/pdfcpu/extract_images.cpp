/*
 * Walks the pages of a PDF and saves each image XObject as a file of its own. An image whose only
 * filter is JPEG or JPEG 2000 is copied out as stored; the others are unpacked sample by sample,
 * mapped from their colour space to 8-bit gray or RGB, joined with their soft mask and encoded as
 * PNG. A picture that cannot be converted is reported on stderr and skipped, while any other
 * failure deletes the files written so far and ends the run.
 */
#include "extract_images.hpp"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "output_file.hpp"
#include "pdf_input.hpp"
#include "pictures.hpp"
#include "tool_error.hpp"

namespace corvanthel::pdfcpu {
namespace {

struct SavedPicture {
  std::string extension;
  std::string bytes;
};

// Accepts both forms of /Filter, a single name or an array. An array item that is not a name is
// kept as an empty string, so the length still tells how many filters are chained; no filter gives
// an empty list.
std::vector<std::string> filter_names(QPDFObjectHandle dict) {
  std::vector<std::string> names;
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isName()) {
    names.push_back(filter.getName());
  } else if (filter.isArray()) {
    for (QPDFObjectHandle item : filter.aitems()) {
      names.push_back(item.isName() ? item.getName() : std::string());
    }
  }
  return names;
}

// Returns the bytes with their filters still applied, which for a lone JPEG filter is the JPEG
// file itself.
std::string raw_data(QPDFObjectHandle stream) {
  auto buffer = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

enum class SpaceKind { gray, rgb, cmyk, separation };

// components counts the samples stored per pixel, while kind names the colours they lead to. For
// an indexed RGB space that is 1 sample per pixel but 3 bytes per palette entry, so palette
// arithmetic must use kind_components(kind) instead.
struct ColourSpace {
  SpaceKind kind = SpaceKind::gray;
  int components = 1;
  // Indexed spaces: samples are palette indices into base colours.
  bool indexed = false;
  std::string palette;
  int high_index = 0;
};

int kind_components(SpaceKind kind) {
  switch (kind) {
    case SpaceKind::rgb:
      return 3;
    case SpaceKind::cmyk:
      return 4;
    default:
      return 1;
  }
}

// Reduces a colour space to one of four kinds; calibration data and ICC profiles are not applied.
// An empty result means the space is not supported and makes image_pixels throw.
std::optional<SpaceKind> base_kind(QPDFObjectHandle space) {
  if (space.isName()) {
    const std::string name = space.getName();
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray") {
      return SpaceKind::gray;
    }
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB") {
      return SpaceKind::rgb;
    }
    if (name == "/DeviceCMYK" || name == "/CMYK") {
      return SpaceKind::cmyk;
    }
    return std::nullopt;
  }
  if (!space.isArray() || space.getArrayNItems() == 0 || !space.getArrayItem(0).isName()) {
    return std::nullopt;
  }
  const std::string family = space.getArrayItem(0).getName();
  if (family == "/CalGray") {
    return SpaceKind::gray;
  }
  if (family == "/CalRGB") {
    return SpaceKind::rgb;
  }
  // Only the channel count /N of the profile stream is used: 1, 3 or 4 pick gray, RGB or CMYK.
  if (family == "/ICCBased" && space.getArrayNItems() >= 2 && space.getArrayItem(1).isStream()) {
    QPDFObjectHandle n = space.getArrayItem(1).getDict().getKey("/N");
    const long long components = n.isInteger() ? n.getIntValue() : 0;
    if (components == 1) {
      return SpaceKind::gray;
    }
    if (components == 3) {
      return SpaceKind::rgb;
    }
    if (components == 4) {
      return SpaceKind::cmyk;
    }
    return std::nullopt;
  }
  if (family == "/Separation") {
    return SpaceKind::separation;
  }
  // DeviceN with a single colourant carries one tint per pixel, just like Separation; with more
  // colourants it is refused.
  if (family == "/DeviceN" && space.getArrayNItems() >= 2 && space.getArrayItem(1).isArray() &&
      space.getArrayItem(1).getArrayNItems() == 1) {
    return SpaceKind::separation;
  }
  return std::nullopt;
}

std::optional<ColourSpace> resolve_space(QPDFObjectHandle space) {
  // An indexed space is an array of four: the family name, the base space, the highest index and
  // the palette, which may be a string or a stream.
  if (space.isArray() && space.getArrayNItems() == 4 && space.getArrayItem(0).isName() &&
      (space.getArrayItem(0).getName() == "/Indexed" || space.getArrayItem(0).getName() == "/I")) {
    const std::optional<SpaceKind> base = base_kind(space.getArrayItem(1));
    QPDFObjectHandle high = space.getArrayItem(2);
    QPDFObjectHandle lookup = space.getArrayItem(3);
    if (!base || !high.isInteger()) {
      return std::nullopt;
    }
    ColourSpace result;
    result.kind = *base;
    result.components = 1;
    result.indexed = true;
    result.high_index = static_cast<int>(std::clamp<long long>(high.getIntValue(), 0, 255));
    if (lookup.isString()) {
      result.palette = lookup.getStringValue();
    } else if (lookup.isStream()) {
      auto data = lookup.getStreamData(qpdf_dl_generalized);
      result.palette.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } else {
      return std::nullopt;
    }
    // Pads a short palette with zeros and cuts a long one, so every index up to high_index has a
    // full entry. With high_index 255 over RGB that is 256 * 3 = 768 bytes.
    result.palette.resize(std::size_t(result.high_index + 1) * kind_components(*base), '\0');
    return result;
  }
  const std::optional<SpaceKind> kind = base_kind(space);
  if (!kind) {
    return std::nullopt;
  }
  ColourSpace result;
  result.kind = *kind;
  result.components = kind_components(*kind);
  return result;
}

// CMYK counts as 3 because put_colour converts it to RGB; the result must match the number of
// bytes put_colour appends per pixel.
int output_channels(SpaceKind kind) {
  return kind == SpaceKind::rgb || kind == SpaceKind::cmyk ? 3 : 1;
}

// Appends the 8-bit output colour of one pixel given its components in 0..1.
void put_colour(SpaceKind kind, const double* value, std::string& out) {
  const auto byte = [](double v) {
    // Clamping comes first because a Decode array can push values outside 0..1. A value of 0.5
    // gives 127.5 and rounds to 128.
    const long level = std::lround(std::clamp(v, 0.0, 1.0) * 255);
    return static_cast<char>(static_cast<unsigned char>(level));
  };
  switch (kind) {
    case SpaceKind::gray:
      out.push_back(byte(value[0]));
      break;
    case SpaceKind::separation:
      // A tint of 1 means full ink, so it is inverted to come out as black.
      out.push_back(byte(1.0 - value[0]));
      break;
    case SpaceKind::rgb:
      for (int c = 0; c < 3; ++c) {
        out.push_back(byte(value[c]));
      }
      break;
    case SpaceKind::cmyk:
      for (int c = 0; c < 3; ++c) {
        // Each ink is darkened by black: cyan 0.2 with black 0.5 gives red 0.8 * 0.5 = 0.4, stored
        // as 102.
        out.push_back(byte((1.0 - value[c]) * (1.0 - value[3])));
      }
      break;
  }
}

// A missing or non-integer entry reads as 0, which image_pixels then rejects as a size or a depth.
long long integer_key(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle value = dict.getKey(key);
  return value.isInteger() ? value.getIntValue() : 0;
}

// Items that are not numbers become 0.0 instead of being dropped, so the low and high values keep
// their paired positions.
std::vector<double> decode_array(QPDFObjectHandle dict) {
  std::vector<double> values;
  QPDFObjectHandle decode = dict.getKey("/Decode");
  if (decode.isArray()) {
    for (QPDFObjectHandle item : decode.aitems()) {
      values.push_back(item.isNumber() ? item.getNumericValue() : 0.0);
    }
  }
  return values;
}

// Reads packed samples of the given depth, row after row (rows start on a byte).
class SampleReader {
 public:
  // The row size is rounded up to whole bytes: 10 one-bit samples need (10 + 7) / 8 = 2 bytes.
  SampleReader(const std::string& data, std::uint32_t width, int components, int depth)
      : data_(data), depth_(depth),
        row_bytes_((std::size_t{width} * components * depth + 7) / 8) {}

  // index counts samples within the row, not pixels, so the caller multiplies x by the component
  // count. Bytes past the end of the data read as 0, so a truncated stream still yields a full
  // picture.
  unsigned at(std::size_t row, std::size_t index) const {
    const std::size_t bit = index * depth_;
    const std::size_t offset = row * row_bytes_ + bit / 8;
    const auto byte_at = [&](std::size_t i) -> unsigned {
      return i < data_.size() ? static_cast<unsigned char>(data_[i]) : 0;
    };
    if (depth_ == 16) {
      return (byte_at(offset) << 8) | byte_at(offset + 1);
    }
    if (depth_ == 8) {
      return byte_at(offset);
    }
    // Samples are packed from the high bit down. At depth 2, index 1 starts at bit 2, so the shift
    // is 8 - 2 - 2 = 4 and the mask keeps the two bits wanted.
    const unsigned shift = 8 - depth_ - static_cast<unsigned>(bit % 8);
    return (byte_at(offset) >> shift) & ((1u << depth_) - 1);
  }

 private:
  // Held by reference, so the string must outlive the reader.
  const std::string& data_;
  int depth_;
  std::size_t row_bytes_;
};

std::string decoded_data(QPDFObjectHandle stream) {
  // This level also undoes lossy filters, needed for JPEG data inside a filter chain or used as a
  // soft mask.
  auto buffer = stream.getStreamData(qpdf_dl_all);
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Throws std::exception (from qpdf or here) when the image cannot be turned into pixels.
Picture image_pixels(QPDFObjectHandle image) {
  QPDFObjectHandle dict = image.getDict();
  const long long width = integer_key(dict, "/Width");
  const long long height = integer_key(dict, "/Height");
  // The limit is 2^28, or 268,435,456 pixels, and is checked before the stream is decoded or the
  // sample buffer reserved.
  if (width <= 0 || height <= 0 || width * height > (1LL << 28)) {
    throw ToolError("unsupported size");
  }
  const bool mask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
  // A stencil mask is read as 1 bit whatever its dictionary says, and it keeps the default
  // one-component gray space below.
  const int depth = mask ? 1 : static_cast<int>(integer_key(dict, "/BitsPerComponent"));
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) {
    throw ToolError("unsupported bits per component");
  }
  ColourSpace space;
  if (!mask) {
    std::optional<ColourSpace> resolved = resolve_space(dict.getKey("/ColorSpace"));
    if (!resolved) {
      throw ToolError("unsupported colour space");
    }
    space = *resolved;
  }
  const std::string data = decoded_data(image);
  const std::vector<double> decode = decode_array(dict);
  const SampleReader reader(data, static_cast<std::uint32_t>(width), space.components, depth);
  const double max_value = static_cast<double>((1u << depth) - 1);

  Picture picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.channels = output_channels(space.kind);
  picture.samples.reserve(std::size_t(width) * height * picture.channels);
  const int base_components = kind_components(space.kind);
  const bool mask_inverted = mask && decode.size() >= 2 && decode[0] > decode[1];
  double value[4] = {};
  for (long long y = 0; y < height; ++y) {
    for (long long x = 0; x < width; ++x) {
      const std::size_t first = std::size_t(x) * space.components;
      if (mask) {
        // A 0 sample paints (black) unless Decode is [1 0].
        const bool painted = (reader.at(y, first) == 0) != mask_inverted;
        picture.samples.push_back(painted ? '\0' : '\xFF');
        continue;
      }
      if (space.indexed) {
        // Indices above the palette's last entry are held to high_index, which keeps the lookup
        // inside the resized palette.
        const unsigned index = std::min<unsigned>(reader.at(y, first), space.high_index);
        for (int c = 0; c < base_components; ++c) {
          value[c] = static_cast<unsigned char>(space.palette[index * base_components + c]) / 255.0;
        }
      } else {
        for (int c = 0; c < space.components; ++c) {
          double v = reader.at(y, first + c) / max_value;
          // Decode maps 0..1 onto its own range per component: with [1 0], a sample of 0.25
          // becomes 1 + 0.25 * (0 - 1) = 0.75. A component without a full pair keeps its plain
          // value.
          if (decode.size() >= std::size_t(2 * c + 2)) {
            v = decode[2 * c] + v * (decode[2 * c + 1] - decode[2 * c]);
          }
          value[c] = v;
        }
      }
      put_colour(space.kind, value, picture.samples);
    }
  }
  return picture;
}

// The soft mask as an alpha plane of the picture's size (nearest sample when sizes differ).
void add_soft_mask(QPDFObjectHandle image, Picture& picture) {
  QPDFObjectHandle smask = image.getDict().getKey("/SMask");
  if (!smask.isStream()) {
    return;
  }
  try {
    Picture mask = image_pixels(smask);
    // Alpha needs one value per pixel, so a mask that decodes to RGB is ignored.
    if (mask.channels != 1) {
      return;
    }
    picture.alpha.resize(std::size_t(picture.width) * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      // Scales the row by integer division: for a mask 100 rows high and a picture of 300, row 299
      // reads mask row 99, so the index stays below the mask height.
      const std::size_t my = std::size_t(y) * mask.height / picture.height;
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        const std::size_t mx = std::size_t(x) * mask.width / picture.width;
        picture.alpha[std::size_t(y) * picture.width + x] = mask.samples[my * mask.width + mx];
      }
    }
    drop_opaque_alpha(picture);
  } catch (const std::exception&) {
    // A mask that cannot be decoded costs only the transparency; the picture is still saved.
    picture.alpha.clear();
  }
}

// The file for one image; throws std::exception with the reason it cannot be saved.
SavedPicture saved_picture(QPDFObjectHandle image) {
  const std::vector<std::string> filters = filter_names(image.getDict());
  // The raw bytes are a complete JPEG only when this is the sole filter; in a longer chain the
  // data goes through image_pixels.
  if (filters.size() == 1 && filters[0] == "/DCTDecode") {
    return {"jpg", raw_data(image)};
  }
  if (filters.size() == 1 && filters[0] == "/JPXDecode") {
    std::string bytes = raw_data(image);
    // Tells a JP2 container from a bare codestream by the signature at its start. The length 12 is
    // explicit because the literal begins with a NUL, which would otherwise end the string at
    // once.
    const bool boxed = bytes.compare(0, 12, std::string("\0\0\0\x0CjP  \r\n\x87\n", 12)) == 0;
    return {boxed ? "jp2" : "j2k", std::move(bytes)};
  }
  Picture picture = image_pixels(image);
  add_soft_mask(image, picture);
  return {"png", encode_png(picture)};
}

// Resource names may contain slashes, which would read as folders: "/Im/1" becomes "Im_1". A name
// with nothing left becomes "image".
std::string file_name_part(std::string name) {
  if (!name.empty() && name.front() == '/') {
    name.erase(0, 1);
  }
  for (char& c : name) {
    if (c == '/' || c == '\0') {
      c = '_';
    }
  }
  return name.empty() ? "image" : name;
}

// A name not yet on disk nor taken earlier in this run.
std::filesystem::path free_path(const std::filesystem::path& folder, const std::string& base,
                                const std::string& extension,
                                const std::set<std::filesystem::path>& taken) {
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? "" : "_" + std::to_string(n);
    std::filesystem::path candidate = folder / (base + suffix + "." + extension);
    std::error_code error;
    if (taken.count(candidate) == 0 && !std::filesystem::exists(candidate, error) && !error) {
      return candidate;
    }
  }
}

}  // namespace

void extract_images(const std::filesystem::path& input, const std::filesystem::path& folder) {
  std::unique_ptr<QPDF> pdf = open_pdf(input);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    throw ToolError("cannot create folder '" + folder.string() + "'");
  }
  const std::string stem = input.stem().string();
  std::set<std::filesystem::path> written;
  try {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    for (std::size_t index = 0; index < pages.size(); ++index) {
      const std::string page_number = std::to_string(index + 1);
      std::vector<std::pair<std::string, QPDFObjectHandle>> images;
      // Made anew for each page, so an image reached twice on one page is saved once, but one
      // shared by two pages is saved under both page numbers.
      std::set<QPDFObjGen> seen;
      // Stencil masks (ImageMask true) count as pictures too.
      pages[index].forEachXObject(
          true,
          [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string& key) {
            if (seen.insert(image.getObjGen()).second) {
              images.emplace_back(key, image);
            }
          },
          [](QPDFObjectHandle object) { return object.isImage(false); });
      for (auto& [key, image] : images) {
        const std::string name = file_name_part(key);
        SavedPicture saved;
        // Only the conversion is covered here, so a bad picture is skipped, while a failed write
        // below reaches the outer handler and undoes the run.
        try {
          saved = saved_picture(image);
        } catch (const std::exception& exc) {
          std::cerr << "pdfcpu: skipping picture " << name << " on page " << page_number << ": "
                    << exc.what() << "\n";
          continue;
        }
        const std::filesystem::path target =
            free_path(folder, stem + "_" + page_number + "_" + name, saved.extension, written);
        write_whole_file(target, saved.bytes);
        // Recorded only after the write succeeds, so the cleanup removes files this run made and
        // no others.
        written.insert(target);
      }
    }
  } catch (const std::exception& exc) {
    // Leave no half set of pictures behind.
    for (const auto& path : written) {
      // The error code form does not throw on a failed removal, so the loop goes on and the
      // original error is still the one reported.
      std::filesystem::remove(path, error);
    }
    // A ToolError already has a message for the user and passes unchanged; other exceptions are
    // wrapped with the input path.
    if (dynamic_cast<const ToolError*>(&exc) != nullptr) {
      throw;
    }
    throw ToolError("cannot extract pictures from '" + input.string() + "': " + exc.what());
  }
}

}  // namespace corvanthel::pdfcpu
