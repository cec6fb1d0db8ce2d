// Annotation and signature counts and the unpacked-size bound of `info`.
#include "inspect_checks.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>

namespace corvanthel::pdfcpu {
namespace {

constexpr std::uint64_t kLeastUnpackedBound = std::uint64_t{1} << 30;
constexpr std::uint64_t kUnpackedPerFileByte = 100;

class BoundPassed final : public std::runtime_error {
 public:
  BoundPassed() : std::runtime_error("unpacked size bound passed") {}
};

// Counts what flows through it and throws once the count passes the bound, which ends the
// decoding that feeds it.
class UnpackedCounter final : public Pipeline {
 public:
  explicit UnpackedCounter(std::uint64_t bound) : Pipeline("unpacked size", nullptr), bound_(bound) {}

  void write(unsigned char const*, size_t length) override { add(length); }

  // Counts `length` bytes that are not decoded here.
  void add(std::uint64_t length) {
    total_ = length > bound_ - std::min(total_, bound_) ? bound_ + 1 : total_ + length;
    if (total_ > bound_) {
      is_past_ = true;
      throw BoundPassed();
    }
  }
  void finish() override {}

  bool is_past() const { return is_past_; }

 private:
  std::uint64_t bound_;
  std::uint64_t total_ = 0;
  bool is_past_ = false;
};

// Picture filters qpdf leaves encoded, with the bits a sample takes when the image does not say.
struct PictureFilter {
  const char* name;
  int bits_per_component;
};
constexpr PictureFilter kPictureFilters[] = {
    {"/JBIG2Decode", 1}, {"/CCITTFaxDecode", 1}, {"/CCF", 1},
    {"/DCTDecode", 8},   {"/DCT", 8},            {"/JPXDecode", 8},
};

const PictureFilter* picture_filter(QPDFObjectHandle dict) {
  QPDFObjectHandle filters = dict.getKey("/Filter");
  if (filters.isArray() && filters.getArrayNItems() > 0) {
    filters = filters.getArrayItem(filters.getArrayNItems() - 1);
  }
  if (!filters.isName()) {
    return nullptr;
  }
  for (const PictureFilter& filter : kPictureFilters) {
    if (filters.getName() == filter.name) {
      return &filter;
    }
  }
  return nullptr;
}

// The colour components of an image's colour space; `fallback` where it does not say.
std::uint64_t colour_components(QPDFObjectHandle space, std::uint64_t fallback) {
  if (space.isArray() && space.getArrayNItems() > 0) {
    QPDFObjectHandle family = space.getArrayItem(0);
    if (family.isNameAndEquals("/ICCBased") && space.getArrayNItems() > 1 &&
        space.getArrayItem(1).isStream()) {
      QPDFObjectHandle count = space.getArrayItem(1).getDict().getKey("/N");
      return count.isInteger() && count.getIntValue() > 0
                 ? static_cast<std::uint64_t>(count.getIntValue())
                 : fallback;
    }
    if (family.isNameAndEquals("/DeviceN") && space.getArrayNItems() > 1 &&
        space.getArrayItem(1).isArray()) {
      return std::max(1, space.getArrayItem(1).getArrayNItems());
    }
    if (family.isNameAndEquals("/Indexed") || family.isNameAndEquals("/Separation") ||
        family.isNameAndEquals("/CalGray")) {
      return 1;
    }
    if (family.isNameAndEquals("/CalRGB") || family.isNameAndEquals("/Lab")) {
      return 3;
    }
    return fallback;
  }
  if (space.isNameAndEquals("/DeviceGray") || space.isNameAndEquals("/G")) {
    return 1;
  }
  if (space.isNameAndEquals("/DeviceRGB") || space.isNameAndEquals("/RGB")) {
    return 3;
  }
  if (space.isNameAndEquals("/DeviceCMYK") || space.isNameAndEquals("/CMYK")) {
    return 4;
  }
  return fallback;
}

std::uint64_t positive_or(QPDFObjectHandle value, std::uint64_t fallback) {
  return value.isInteger() && value.getIntValue() > 0 ? static_cast<std::uint64_t>(value.getIntValue())
                                                      : fallback;
}

// The bytes a picture that qpdf leaves encoded inflates to when drawn: its samples, as its
// width, height, colour components and bits per component say; none for any other stream.
std::optional<std::uint64_t> picture_bytes(QPDFObjectHandle dict) {
  const PictureFilter* filter = picture_filter(dict);
  if (filter == nullptr) {
    return std::nullopt;
  }
  const std::uint64_t width = positive_or(dict.getKey("/Width"), 1);
  const std::uint64_t height = positive_or(dict.getKey("/Height"), 1);
  const std::uint64_t bits = positive_or(dict.getKey("/BitsPerComponent"),
                                         static_cast<std::uint64_t>(filter->bits_per_component));
  const std::uint64_t components =
      std::min<std::uint64_t>(colour_components(dict.getKey("/ColorSpace"), filter->bits_per_component == 1 ? 1 : 3), 32);
  // Each factor is below 2^31, so rows of bits stay below 2^63 before the height.
  const std::uint64_t row_bytes = (std::min<std::uint64_t>(width, 1U << 31) * components *
                                       std::min<std::uint64_t>(bits, 32) + 7) / 8;
  const std::uint64_t rows = std::min<std::uint64_t>(height, 1U << 31);
  return row_bytes > std::numeric_limits<std::uint64_t>::max() / rows
             ? std::numeric_limits<std::uint64_t>::max()
             : row_bytes * rows;
}

}  // namespace

std::size_t count_annotations(QPDFPageObjectHelper& page) {
  std::size_t count = 0;
  QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
  if (annots.isArray()) {
    for (QPDFObjectHandle& annotation : annots.aitems()) {
      if (annotation.isDictionary()) {
        ++count;
      }
    }
  }
  return count;
}

std::size_t count_signed_fields(QPDF& pdf) {
  std::size_t count = 0;
  QPDFAcroFormDocumentHelper forms(pdf);
  for (QPDFFormFieldObjectHelper& field : forms.getFormFields()) {
    if (field.getFieldType() != "/Sig") {
      continue;
    }
    QPDFObjectHandle value = field.getValue();
    if (value.isDictionary() && value.hasKey("/ByteRange")) {
      ++count;
    }
  }
  return count;
}

std::uint64_t unpacked_bytes_bound(std::uint64_t file_bytes) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled =
      file_bytes > most / kUnpackedPerFileByte ? most : file_bytes * kUnpackedPerFileByte;
  return std::max(scaled, kLeastUnpackedBound);
}

bool unpacks_past(QPDF& pdf, std::uint64_t bound) {
  UnpackedCounter counter(bound);
  for (QPDFObjectHandle& object : pdf.getAllObjects()) {
    if (!object.isStream()) {
      continue;
    }
    try {
      // A picture is counted as what it draws to, which no decoding here reaches.
      if (const std::optional<std::uint64_t> drawn = picture_bytes(object.getDict())) {
        counter.add(*drawn);
        continue;
      }
      bool is_filtered = false;
      object.pipeStreamData(&counter, &is_filtered, 0, qpdf_dl_specialized, true, true);
    } catch (const std::exception&) {
      // A stream that cannot be decoded adds what was decoded of it; its damage is the
      // check's to report.
    }
    if (counter.is_past()) {
      return true;
    }
  }
  return false;
}

}  // namespace corvanthel::pdfcpu
