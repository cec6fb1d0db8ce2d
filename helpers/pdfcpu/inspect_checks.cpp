// Annotation and signature counts and the unpacked-size bound of `info`.
#include "inspect_checks.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include <algorithm>
#include <exception>
#include <limits>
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

  void write(unsigned char const*, size_t length) override {
    total_ += length;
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
