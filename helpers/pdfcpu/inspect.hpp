// `info IN`: what a PDF holds that a rewrite must keep, and how sound it reads, as one JSON line.
#pragma once

#include <filesystem>
#include <string>

namespace corvanthel::pdfcpu {

// {"pages":N,"encrypted":B,"permissions":P,"form_fields":N,"signatures":N,"annotations":N,
//  "attachments":N,"bookmarks":N,"warnings":N,"errors":N}: annotations are those with an
// appearance of their own that are not form fields; warnings and errors are what reading the
// whole file, decoding its streams but lossy pictures and parsing every page's content met,
// as a check would.
std::string inspect_pdf(const std::filesystem::path& input);

}  // namespace corvanthel::pdfcpu
