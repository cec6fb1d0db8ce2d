// Small PDFs made inside tests: text pages, a page with one large picture, pages of photos, a
// minimal PDF that no pass can shrink, damaged bytes, and an encrypted copy; plus qpdf questions about a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::testing {

// PDF text of `objects`, numbered from 1 in order (object 1 the catalog), with a correct
// cross-reference table.
std::string assemble_pdf(const std::vector<std::string>& objects,
                         std::string_view version = "1.4");

// `page_count` letter-sized pages, each showing its number in Helvetica.
void write_text_pdf(const std::filesystem::path& path, int page_count);

// One 100 x 100 pt page drawing an uncompressed `side` x `side` RGB picture of noise and
// gradients (about 3 * side * side bytes; 600 is 432 dpi).
void write_picture_pdf(const std::filesystem::path& path, int side = 600);

// Two letter-sized pages, each with two JPEG photographs (smooth plasma clouds made by
// ImageMagick, 800 x 600 pixels drawn at 267 dpi); false when a photo could not be made.
bool write_photo_pdf(const std::filesystem::path& path);

// `page_count` pages, each drawing its own picture of noise that no pass can shrink, of about
// `bytes_per_page` bytes.
void write_noise_pdf(const std::filesystem::path& path, int page_count, int bytes_per_page);

// A one-page PDF of a few hundred bytes: every pass makes it larger.
void write_minimal_pdf(const std::filesystem::path& path);

// Bytes no PDF reader can make sense of, under a .pdf name.
void write_broken_pdf(const std::filesystem::path& path);

// A copy of `source` locked by qpdf with `password` as user and owner password; false when
// qpdf failed. The password reaches qpdf through an argument file.
bool write_locked_pdf(const std::filesystem::path& source, const std::filesystem::path& target,
                      std::string_view password);

// A copy of `source` that opens without a password, encrypted by qpdf with `owner_password`
// and no printing or changes allowed; false when qpdf failed.
bool write_restricted_pdf(const std::filesystem::path& source, const std::filesystem::path& target,
                          std::string_view owner_password);

// `qpdf --is-encrypted` says yes.
bool qpdf_says_encrypted(const std::filesystem::path& path);

// qpdf's page count of the file opened without a password; none when it cannot open it.
std::optional<int> qpdf_page_count(const std::filesystem::path& path);

// The encoding of each picture (pdfimages' "enc" column: "jpeg", "image" for Flate, ...).
std::vector<std::string> picture_encodings(const std::filesystem::path& path);

// `qpdf --requires-password` says yes.
bool qpdf_requires_password(const std::filesystem::path& path);

// `page_count` pages, each filled black inside a layer "{layer}" that the file hides: a reader
// that keeps the file's layer settings draws every page white. With `base_state_off` the layer
// is hidden by the settings' base state rather than listed as hidden.
void write_hidden_layer_pdf(const std::filesystem::path& path, int page_count,
                            std::string_view layer, bool base_state_off = false);

// The share (0 to 1) of dark pixels on each page Ghostscript draws of the file (at 9 dpi);
// empty when it draws none.
std::vector<double> dark_page_shares(const std::filesystem::path& path);

}  // namespace corvanthel::testing
