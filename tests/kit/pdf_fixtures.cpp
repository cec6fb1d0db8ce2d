// Small PDFs written as PDF text with a correct cross-reference table.
#include "kit/pdf_fixtures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/test_kit.hpp"

namespace corvanthel::testing {

namespace fs = std::filesystem;

namespace {

// /Length is taken from the data itself and counts only the bytes between the two keywords' line
// breaks, so the newline before "endstream" is left out. Binary data with zero bytes or newlines
// works, because a reader goes by the length and not by the text.
std::string stream_object(const std::string& dictionary_entries, const std::string& data) {
  return "<< " + dictionary_entries + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Inside single quotes a POSIX shell gives meaning only to the quote itself, so each one
    // closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text
    // gives '', which still counts as one argument.
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

}  // namespace

std::string assemble_pdf(const std::vector<std::string>& objects, std::string_view version) {
  // The second line is a comment of four bytes above 127, the customary sign that the file holds
  // binary data and must not be transferred as text.
  std::string out = "%PDF-" + std::string(version) + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the first digit of "1 0
    // obj". With version "1.4" the two header lines take 9 + 6 bytes, and object 1 starts at 15.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // Entry 0 is the head of the free list that every table starts with, hence one entry more than
  // there are objects, here and in /Size below.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // A table entry is exactly 20 bytes, as readers find entry n by multiplication; the space
    // before the newline is the second byte of the line end. Offset 15 becomes "0000000015 00000 n
    // ".
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  // The root is fixed as object 1, so callers must put the catalog first in `objects`.
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
  out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void write_text_pdf(const fs::path& path, int page_count) {
  // 1 catalog, 2 pages, 3 font, then a page and its content per page.
  std::vector<std::string> objects(3);
  std::string kids;
  for (int page = 0; page < page_count; ++page) {
    // An object's number is its index in `objects` plus one. After the three reserved slots, page
    // 0 is object 4 with its content in 5, and page 1 is 6 with 7; the two pushes below must keep
    // this order.
    const int page_object = 4 + page * 2;
    kids += std::to_string(page_object) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                      "<< /F1 3 0 R >> >> /Contents " +
                      std::to_string(page_object + 1) + " 0 R >>");
    objects.push_back(stream_object(
        "", "BT /F1 36 Tf 72 700 Td (Page " + std::to_string(page + 1) + ") Tj ET"));
  }
  // The reserved slots are filled last because the page tree needs the complete list of kids.
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  write_file(path, assemble_pdf(objects));
}

void write_picture_pdf(const fs::path& path, int side) {
  std::string pixels;
  // The cast comes first so that the whole product is computed as size_t. The default side of 600
  // gives 1,080,000 bytes.
  pixels.reserve(static_cast<size_t>(side) * side * 3);
  std::uint32_t state = 12345;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // A linear congruential generator from a fixed start: unsigned arithmetic wraps at 2^32, so
      // each run yields the same picture. The noise, 0 to 63, comes from bits 16 to 21, since the
      // lowest bits of such a generator repeat after short periods.
      state = state * 1103515245U + 12345U;
      const int noise = static_cast<int>((state >> 16) & 0x3F);
      // The gradient runs from 0 to 254 across the picture, and the sum with the noise wraps
      // instead of saturating: 254 + 63 = 317 is stored as 61.
      pixels += static_cast<char>((x * 255 / side + noise) & 0xFF);
      pixels += static_cast<char>((y * 255 / side + noise) & 0xFF);
      pixels += static_cast<char>(((x + y) * 127 / side + noise) & 0xFF);
    }
  }
  // The references are written out by hand, so the order is fixed: 3 is the page, 4 its content, 5
  // the picture. The content scales the unit square, in which PDF draws an image, to the full 100
  // x 100 page.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im1 5 "
      "0 R >> >> /Contents 4 0 R >>",
      stream_object("", "q 100 0 0 100 0 0 cm /Im1 Do Q"),
      stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                        " /Height " + std::to_string(side) +
                        " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                    pixels),
  };
  write_file(path, assemble_pdf(objects));
}

void write_noise_pdf(const fs::path& path, int page_count, int bytes_per_page) {
  // 1 catalog, 2 pages, then per page: the page, its content and its picture.
  std::vector<std::string> objects(2);
  std::string kids;
  // The state must not be zero, because the shifts and XORs below would then yield zero for ever.
  // It is declared outside the page loop so that each page continues the sequence and gets a
  // different picture.
  std::uint64_t state = 88172645463325252ULL;
  // Three bytes a pixel on a square, rounded down: 30000 bytes give a side of 100 exactly, while
  // 10000 give 57 and so 9747 bytes. The lower bound keeps one pixel for tiny requests.
  const int side = std::max(1, static_cast<int>(std::sqrt(bytes_per_page / 3.0)));
  for (int page = 0; page < page_count; ++page) {
    // Each page takes three numbers: 3, 4 and 5 for the first page, 6, 7 and 8 for the second.
    const int page_object = 3 + page * 3;
    kids += std::to_string(page_object) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << "
                      "/XObject << /Im1 " + std::to_string(page_object + 2) +
                      " 0 R >> >> /Contents " + std::to_string(page_object + 1) + " 0 R >>");
    objects.push_back(stream_object("", "q 100 0 0 100 0 0 cm /Im1 Do Q"));
    std::string pixels(static_cast<std::size_t>(side) * side * 3, '\0');
    for (char& byte : pixels) {
      // One xorshift round per byte, of which the lowest eight bits are kept. Such data has no
      // pattern for a lossless filter to use.
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      byte = static_cast<char>(state & 0xFF);
    }
    objects.push_back(stream_object("/Type /XObject /Subtype /Image /Width " +
                                        std::to_string(side) + " /Height " +
                                        std::to_string(side) +
                                        " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                    pixels));
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>";
  write_file(path, assemble_pdf(objects));
}

bool write_photo_pdf(const fs::path& path) {
  constexpr int kPages = 2;
  constexpr int kPhotosPerPage = 2;
  // 1 catalog, 2 pages, then per page: the page, its content and its photos.
  std::vector<std::string> objects(2);
  std::string kids;
  for (int page = 0; page < kPages; ++page) {
    // The next free number: 3 for the first page, and 7 for the second after a page, a content
    // stream and two photos. This holds only because everything belonging to a page is appended
    // before the next turn.
    const int page_object = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page_object) + " 0 R ";
    std::string resources;
    std::string content;
    std::vector<std::string> photos;
    for (int photo = 0; photo < kPhotosPerPage; ++photo) {
      // Counts photos through the whole document, 0 to 3, so that each has its own temporary file
      // and its own seed from 11 to 14.
      const int number = page * kPhotosPerPage + photo;
      const fs::path jpeg = path.parent_path() / (".photo-" + std::to_string(number) + ".jpg");
      const ShellRun made = run_shell("convert -seed " + std::to_string(11 + number) +
                                      " -size 800x600 plasma:fractal -blur 0x2 -quality 90 " +
                                      shell_quote(jpeg.string()) + " 2>&1");
      std::string bytes = made.exit_code == 0 ? read_file(jpeg) : std::string();
      std::error_code ignored;
      // Removed before the result is judged, so a failed conversion leaves no partial file behind.
      // The error code overload does not throw when there is nothing to remove.
      fs::remove(jpeg, ignored);
      // Empty bytes stand for a failed command as well as an empty file. Returning here, before
      // write_file, means that nothing is written to `path`.
      if (bytes.empty()) {
        return false;
      }
      // The page and its content come first, so on page object 3 the photos are 5 and 6.
      const int object = page_object + 2 + photo;
      resources += "/P" + std::to_string(photo) + " " + std::to_string(object) + " 0 R ";
      // 216 x 162 pt keeps the 4:3 shape of 800 x 600. The photos sit at heights 120 and 440, so
      // the upper one ends at 602, within the 792 pt page.
      content += "q 216 0 0 162 90 " + std::to_string(120 + photo * 320) + " cm /P" +
                 std::to_string(photo) + " Do Q\n";
      // The JPEG bytes go in unchanged, since DCTDecode is the JPEG filter. Width and height must
      // agree with the -size given to convert.
      photos.push_back(stream_object("/Type /XObject /Subtype /Image /Width 800 /Height 600 "
                                     "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                     bytes));
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                      "/XObject << " + resources + ">> >> /Contents " +
                      std::to_string(page_object + 1) + " 0 R >>");
    objects.push_back(stream_object("", content));
    // The photos waited in their own vector because their numbers come after the page and its
    // content.
    objects.insert(objects.end(), photos.begin(), photos.end());
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  write_file(path, assemble_pdf(objects));
  return true;
}

void write_minimal_pdf(const fs::path& path) {
  // The page has no /Contents, which PDF allows: it is simply blank.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
  };
  write_file(path, assemble_pdf(objects));
}

void write_broken_pdf(const fs::path& path) {
  // The text starts with a valid header, so a look at the first bytes alone takes it for a PDF. No
  // object, cross-reference table or startxref follows.
  write_file(path, "%PDF-1.4\nthis is not a PDF body at all\n\x01\x02\x03 trailer garbage\n");
}

namespace {

// Runs qpdf's --encrypt with `encrypt_arguments` (one a line) read from an argument file.
bool encrypt_with_qpdf(const fs::path& source, const fs::path& target,
                       const std::string& encrypt_arguments) {
  // Named after the target and placed beside it, so that copies with different names in one folder
  // do not share an argument file.
  const fs::path arguments = target.parent_path() / (target.filename().string() + ".qpdf-args");
  write_file(arguments, "--encrypt\n" + encrypt_arguments);
  // qpdf replaces an argument "@file" with the lines of that file, one argument each. A password
  // with spaces or quotes thus needs no quoting, but it must not contain a line break.
  const ShellRun run = run_shell("qpdf " + shell_quote("@" + arguments.string()) + " " +
                                 shell_quote(source.string()) + " " +
                                 shell_quote(target.string()) + " 2>&1");
  std::error_code ignored;
  // Runs whether or not qpdf succeeded, since the file holds the password in plain text.
  fs::remove(arguments, ignored);
  // qpdf exits with 3 when it gave warnings but still wrote its output, so that counts as success
  // too.
  return (run.exit_code == 0 || run.exit_code == 3) && fs::exists(target);
}

}  // namespace

bool write_locked_pdf(const fs::path& source, const fs::path& target, std::string_view password) {
  // The order of the lines is qpdf's: user password, owner password, key length, then any
  // restrictions, and "--" to end the encryption options.
  return encrypt_with_qpdf(source, target,
                           std::string(password) + "\n" + std::string(password) + "\n256\n--\n");
}

bool write_restricted_pdf(const fs::path& source, const fs::path& target,
                          std::string_view owner_password) {
  // The empty first line is the user password, which is why the copy opens without one.
  return encrypt_with_qpdf(source, target,
                           "\n" + std::string(owner_password) +
                               "\n256\n--print=none\n--modify=none\n--\n");
}

bool qpdf_says_encrypted(const fs::path& path) {
  return run_shell("qpdf --is-encrypted " + shell_quote(path.string())).exit_code == 0;
}

std::optional<int> qpdf_page_count(const fs::path& path) {
  const ShellRun run = run_shell("qpdf --show-npages " + shell_quote(path.string()) + " 2>/dev/null");
  if (run.exit_code != 0) {
    return std::nullopt;
  }
  try {
    // stoi stops at the newline after the number. It throws on empty or oversized output, which
    // the catch turns into "no count"; a run with warnings already ended above, as its status is
    // 3.
    return std::stoi(run.output);
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<std::string> picture_encodings(const fs::path& path) {
  const ShellRun run = run_shell("pdfimages -list " + shell_quote(path.string()) + " 2>/dev/null");
  std::vector<std::string> encodings;
  std::istringstream lines(run.output);
  std::string line;
  // Drops the two heading lines of pdfimages, the column names and the dashes. A failed run prints
  // no rows, so the result is then empty.
  for (int skipped = 0; skipped < 2 && std::getline(lines, line); ++skipped) {
  }
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) {
      words.push_back(word);
    }
    // page num type width height color comp bpc enc ...
    if (words.size() > 8) {
      encodings.push_back(words[8]);
    }
  }
  return encodings;
}

bool qpdf_requires_password(const fs::path& path) {
  // Status 0 means that a password must be given. A copy from write_restricted_pdf therefore
  // answers false here though qpdf_says_encrypted is true for it.
  return run_shell("qpdf --requires-password " + shell_quote(path.string()) + " >/dev/null 2>&1")
             .exit_code == 0;
}

void write_hidden_layer_pdf(const fs::path& path, int page_count, std::string_view layer,
                            bool base_state_off) {
  // 1 catalog, 2 pages, 3 the layer, 4 the content every page shares, then the pages.
  const std::string hidden = base_state_off ? "/BaseState /OFF" : "/OFF [3 0 R]";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R] /D << " + hidden +
          " /Order [3 0 R] >> >> >>",
      "",
      "<< /Type /OCG /Name (" + std::string(layer) + ") >>",
      stream_object("", "/OC /Layer BDC 0 g 0 0 200 200 re f EMC"),
  };
  // The second object stays empty until this list is complete.
  std::string kids;
  for (int page = 0; page < page_count; ++page) {
    kids += std::to_string(5 + page) + " 0 R ";
    // The shared content marks its fill with the name /Layer, and each page's /Properties ties
    // that name to object 3. Without this entry the fill would belong to no layer.
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources "
                      "<< /Properties << /Layer 3 0 R >> >> /Contents 4 0 R >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>";
  // Layers entered the format with PDF 1.5, hence the higher version.
  write_file(path, assemble_pdf(objects, "1.5"));
}

std::vector<double> dark_page_shares(const fs::path& path) {
  TempDir pages;
  // At 9 dpi a 200 pt page becomes 25 x 25 pixels. The exit status is not looked at: the files
  // that were drawn decide the result.
  run_shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r9 -sOutputFile=" +
            shell_quote((pages / "page-%03d.pgm").string()) + " " + shell_quote(path.string()) +
            " >/dev/null 2>&1");
  std::vector<double> shares;
  for (const std::string& name : file_names_in(pages.path())) {
    const std::string bytes = read_file(pages / name);
    // "P5\n", a comment line, "{width} {height}\n255\n", then a byte a pixel.
    std::istringstream header(bytes);
    std::string magic;
    int width = 0;
    int height = 0;
    int top = 0;
    header >> magic >> std::ws;
    if (header.peek() == '#') {
      std::string comment;
      std::getline(header, comment);
    }
    header >> width >> height >> top;
    // Exactly one whitespace byte separates the maximum value from the pixels. Skipping whitespace
    // freely could swallow pixels with values such as 10 or 32. After "P5\n25 25\n255" the
    // position is 12, so the pixels start at 13.
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A page whose header or data is incomplete is left out, so the result can be shorter than the
    // page count.
    if (magic != "P5" || count == 0 || bytes.size() < start + count) {
      continue;
    }
    const std::string_view pixels = std::string_view(bytes).substr(start, count);
    // char may be signed, and a light pixel of 200 would then read as -56 and count as dark
    // without the cast.
    const auto dark = std::count_if(pixels.begin(), pixels.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 128; });
    shares.push_back(static_cast<double>(dark) / static_cast<double>(count));
  }
  return shares;
}

}  // namespace corvanthel::testing
