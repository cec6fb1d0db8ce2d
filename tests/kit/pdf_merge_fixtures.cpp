#include "kit/pdf_merge_fixtures.hpp"

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include "kit/test_kit.hpp"

namespace corvanthel::testing {

void write_width_pdf(const std::filesystem::path& path, const std::vector<int>& widths,
                     bool with_picture) {
  // Objects: 1 catalog, 2 pages, 3 picture, then a page and its contents per width.
  std::vector<std::string> objects;
  std::string kids;
  const int first_page = 4;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    kids += std::to_string(first_page + 2 * static_cast<int>(i)) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                    std::to_string(widths.size()) + " >>");
  const std::string pixels("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
  objects.push_back("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Length 12 >>\nstream\n" +
                    pixels + "\nendstream");
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const int contents = first_page + 2 * static_cast<int>(i) + 1;
    std::string resources = with_picture ? " /Resources << /XObject << /Im1 3 0 R >> >>" : "";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(widths[i]) +
                      " 100]" + resources + " /Contents " + std::to_string(contents) +
                      " 0 R >>");
    const std::string body = with_picture ? "q 10 0 0 10 0 0 cm /Im1 Do Q" : "0 0 m 10 10 l S";
    objects.push_back("<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n" +
         "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write_file(path, pdf);
}

void write_damaged_pdf(const std::filesystem::path& path) {
  write_file(path, "this is not a PDF file at all\n");
}

bool write_small_jpeg(const std::filesystem::path& path) {
  return run_shell("convert -size 16x8 xc:'#3366cc' " + shell_quoted(path) + " 2>/dev/null").exit_code ==
             0 &&
         std::filesystem::exists(path);
}

std::vector<int> pdf_page_widths(const std::filesystem::path& path) {
  const ShellRun run = run_shell("pdfinfo -f 1 -l 100000 " + shell_quoted(path) + " 2>/dev/null");
  std::vector<int> widths;
  if (run.exit_code != 0) {
    return widths;
  }
  static const std::regex page_line(R"(^Page\s+\d+\s+size:\s+([0-9.]+)\s+x)");
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, page_line)) {
      widths.push_back(static_cast<int>(std::stod(match[1].str()) + 0.5));
    }
  }
  return widths;
}

bool qpdf_accepts(const std::filesystem::path& path) {
  return run_shell("qpdf --check " + shell_quoted(path) + " >/dev/null 2>&1").exit_code == 0;
}

}  // namespace corvanthel::testing
