// `info IN`: what a PDF holds that a rewrite must keep, and how sound it reads, as one JSON line.
#pragma once

#include <filesystem>
#include <string>

namespace corvanthel::pdfcpu {

// {"pages":N,"encrypted":B,"permissions":P,"form_fields":N,"signatures":N,"annotations":N,
//  "attachments":N,"bookmarks":N,"warnings":N,"errors":N,"signed":N,"unpacks_too_far":B}:
// annotations are every page's, of any type; signed counts the signature fields that hold a
// signature; warnings and errors are what reading the whole file, decoding its streams but
// lossy pictures and parsing every page's content met, as a check would. A file whose streams
// unpack past unpacked_bytes_bound is not decoded or parsed further: unpacks_too_far is true.
std::string inspect_pdf(const std::filesystem::path& input);

}  // namespace corvanthel::pdfcpu
