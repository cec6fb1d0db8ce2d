// Tiny PDFs whose pages are told apart by their widths, a damaged PDF, a small JPEG, and a
// reader of page widths, for the combine and split tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvanthel::testing {

// One page per width (points), each 100 pt high. With `with_picture`, every page draws one
// 2x2 RGB picture named Im1.
void write_width_pdf(const std::filesystem::path& path, const std::vector<int>& widths,
                     bool with_picture = false);

// One page per width, each with a bookmark "{prefix} {n}" at page n; the first bookmark holds
// one more, "{prefix} last", at the last page. With `attachment`, the file holds one attached
// file of that name.
void write_bookmarked_pdf(const std::filesystem::path& path, const std::vector<int>& widths,
                          const std::string& prefix, const std::string& attachment = {});

// The file's bookmarks in order as "{indent}{title} -> {page}", two spaces of indent per
// level, read by qpdf; empty when it has none or cannot be read.
std::vector<std::string> pdf_bookmark_lines(const std::filesystem::path& path);

// The names of the file's attached files, read by qpdf.
std::vector<std::string> pdf_attachment_names(const std::filesystem::path& path);

// Bytes no PDF reader can make sense of, under a .pdf name.
void write_damaged_pdf(const std::filesystem::path& path);

// A 16x8 JPEG made by ImageMagick; false when it could not be made.
bool write_small_jpeg(const std::filesystem::path& path);

// The page widths in order, read by pdfinfo; empty when it cannot read the file.
std::vector<int> pdf_page_widths(const std::filesystem::path& path);

// `qpdf --check` accepts the file.
bool qpdf_accepts(const std::filesystem::path& path);

}  // namespace corvanthel::testing
