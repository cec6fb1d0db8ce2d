// Looks `info` takes beyond its counts of what a rewrite keeps: every annotation, signatures
// that sign the file, and how far its streams unpack.
#pragma once

#include <cstddef>
#include <cstdint>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace corvanthel::pdfcpu {

// Every annotation of `page`, whatever its type or appearance, form fields' widgets included:
// each dictionary in its /Annots.
std::size_t count_annotations(QPDFPageObjectHelper& page);

// Signature fields that hold a signature: a /V dictionary with a /ByteRange.
std::size_t count_signed_fields(QPDF& pdf);

// The most a file of `file_bytes` may unpack to: 100 times its size, and never less than
// 1 GiB. Beyond it the file is taken for a decompression bomb.
std::uint64_t unpacked_bytes_bound(std::uint64_t file_bytes);

// Whether the streams of `pdf` together unpack (as a check decodes them) to more than `bound`
// bytes. A picture qpdf leaves encoded (JBIG2, CCITT, JPEG, JPEG 2000) counts the samples it
// draws to, from its size, colour space and bits per component. Decoding stops at the bound.
bool unpacks_past(QPDF& pdf, std::uint64_t bound);

}  // namespace corvanthel::pdfcpu
