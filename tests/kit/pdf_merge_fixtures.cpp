/*
 * Builds PDFs whose pages can be recognised by width, bookmark or attachment, and reads those same
 * marks back with command line tools. The writers work out object numbers in advance and append
 * the objects in exactly that order, because assemble_pdf numbers them by position. The readers
 * run qpdf or pdfinfo, parse what it prints and return an empty list when the tool gives nothing
 * usable. A test can thus write widths 100 and 200, process the file, and compare the list it
 * reads back.
 */
#include "kit/pdf_merge_fixtures.hpp"

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/pdf_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::testing {

void write_width_pdf(const std::filesystem::path& path, const std::vector<int>& widths,
                     bool with_picture) {
  // Objects: 1 catalog, 2 pages, 3 picture, then a page and its contents per width.
  std::vector<std::string> objects;
  std::string kids;
  // One more than the number of objects pushed before the first page. Widths are numbered in pairs
  // from here: pages 4, 6, 8 with contents 5, 7, 9.
  const int first_page = 4;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    kids += std::to_string(first_page + 2 * static_cast<int>(i)) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                    std::to_string(widths.size()) + " >>");
  // The explicit length is needed because the data contains zero bytes; built from the bare
  // literal, the string would end at the first of them.
  const std::string pixels("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
  // Written even without `with_picture`, when no page refers to it, so that the page numbers are
  // the same in both cases.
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
  write_file(path, assemble_pdf(objects));
}

void write_bookmarked_pdf(const std::filesystem::path& path, const std::vector<int>& widths,
                          const std::string& prefix, const std::string& attachment) {
  // Objects: 1 catalog, 2 pages, 3 outline root, 4 attached file's spec, 5 its stream, then a
  // page, its contents and its bookmark per width, then the one nested bookmark.
  const int first_page = 6;
  // At least one width is required, since the outline root and the nested bookmark refer to the
  // first and last page. For two widths the pages are 6 and 9, their contents 7 and 10, their
  // bookmarks 8 and 11, and the nested bookmark is 12.
  const int count = static_cast<int>(widths.size());
  const auto page_object = [&](int i) { return first_page + 3 * i; };
  const auto mark_object = [&](int i) { return first_page + 3 * i + 2; };
  const int nested = first_page + 3 * count;
  const auto ref = [](int object) { return std::to_string(object) + " 0 R"; };
  std::vector<std::string> objects;
  std::string kids;
  for (int i = 0; i < count; ++i) {
    kids += ref(page_object(i)) + " ";
  }
  // Only this catalog entry makes the file an attachment. Objects 4 and 5 are written either way
  // to keep the numbering, and without a name nothing points to them.
  const std::string names =
      attachment.empty() ? "" : " /Names << /EmbeddedFiles << /Names [(" + attachment + ") 4 0 R] >> >>";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R" + names + " >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  // The root counts all visible bookmarks, nested ones in open branches included: two widths give
  // 3.
  objects.push_back("<< /Type /Outlines /First " + ref(mark_object(0)) + " /Last " +
                    ref(mark_object(count - 1)) + " /Count " + std::to_string(count + 1) + " >>");
  objects.push_back("<< /Type /Filespec /F (" + attachment + ") /UF (" + attachment +
                    ") /EF << /F 5 0 R >> >>");
  const std::string data = "attached to " + prefix;
  objects.push_back("<< /Type /EmbeddedFile /Length " + std::to_string(data.size()) +
                    " >>\nstream\n" + data + "\nendstream");
  for (int i = 0; i < count; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(widths[i]) +
                      " 100] /Contents " + ref(page_object(i) + 1) + " >>");
    // The length is written by hand and must change with the drawing commands, which are 15 bytes
    // long.
    objects.push_back("<< /Length 15 >>\nstream\n0 0 m 10 10 l S\nendstream");
    std::string mark = "<< /Title (" + prefix + " " + std::to_string(i + 1) + ") /Parent 3 0 R /Dest [" +
                       ref(page_object(i)) + " /Fit]";
    // Siblings form a doubly linked list: the first has no /Prev and the last no /Next.
    if (i > 0) {
      mark += " /Prev " + ref(mark_object(i - 1));
    }
    if (i + 1 < count) {
      mark += " /Next " + ref(mark_object(i + 1));
    }
    // A positive /Count means that the branch is open, in agreement with the extra one in the
    // root's count.
    if (i == 0) {
      mark += " /First " + ref(nested) + " /Last " + ref(nested) + " /Count 1";
    }
    objects.push_back(mark + " >>");
  }
  // An only child, so it has no sibling links. /XYZ 0 100 0 goes to the top left corner of the 100
  // pt page and leaves the zoom as it is.
  objects.push_back("<< /Title (" + prefix + " last) /Parent " + ref(mark_object(0)) + " /Dest [" +
                    ref(page_object(count - 1)) + " /XYZ 0 100 0] >>");
  write_file(path, assemble_pdf(objects, "1.7"));
}

namespace {

// Writes a bookmark before its children, so the lines follow reading order. Each item must have
// all three keys, because reading a missing one from a const value is not allowed.
void add_bookmark_lines(const nlohmann::json& items, int depth, std::vector<std::string>& lines) {
  for (const nlohmann::json& item : items) {
    const nlohmann::json& page = item["destpageposfrom1"];
    // The page is a number only when the bookmark leads to a page. A nested one gives, for
    // example, "  Report last -> 2".
    lines.push_back(std::string(2 * depth, ' ') + item["title"].get<std::string>() + " -> " +
                    (page.is_number() ? std::to_string(page.get<int>()) : std::string("none")));
    add_bookmark_lines(item["kids"], depth + 1, lines);
  }
}

nlohmann::json qpdf_json(const std::filesystem::path& path, const char* key) {
  const ShellRun run = run_shell(std::string("qpdf --json --json-key=") + key + " " +
                                 shell_quoted(path) + " 2>/dev/null");
  // The last argument turns off exceptions: empty or malformed output gives a discarded value,
  // which is not an object, so both callers return an empty list.
  return nlohmann::json::parse(run.output, nullptr, false);
}

}  // namespace

std::vector<std::string> pdf_bookmark_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  const nlohmann::json document = qpdf_json(path, "outlines");
  if (document.is_object() && document.contains("outlines")) {
    add_bookmark_lines(document["outlines"], 0, lines);
  }
  return lines;
}

std::vector<std::string> pdf_attachment_names(const std::filesystem::path& path) {
  std::vector<std::string> names;
  const nlohmann::json document = qpdf_json(path, "attachments");
  if (document.is_object() && document.contains("attachments")) {
    // qpdf keys the attachments by name, and this JSON type keeps its keys sorted, so the names
    // come out in alphabetical order and not in file order.
    for (const auto& [name, ignored] : document["attachments"].items()) {
      names.push_back(name);
    }
  }
  return names;
}

void write_damaged_pdf(const std::filesystem::path& path) {
  // Lacks even the "%PDF-" header, unlike the output of write_broken_pdf.
  write_file(path, "this is not a PDF file at all\n");
}

bool write_small_jpeg(const std::filesystem::path& path) {
  return run_shell("convert -size 16x8 xc:'#3366cc' " + shell_quoted(path) + " 2>/dev/null").exit_code ==
             0 &&
         std::filesystem::exists(path);
}

std::vector<int> pdf_page_widths(const std::filesystem::path& path) {
  // Given a page range, pdfinfo prints a size line for each page instead of one for the document.
  // The upper limit is cut to the real page count.
  const ShellRun run = run_shell("pdfinfo -f 1 -l 100000 " + shell_quoted(path) + " 2>/dev/null");
  std::vector<int> widths;
  if (run.exit_code != 0) {
    return widths;
  }
  // Static so that the expression is compiled once. It requires a page number, which passes over
  // the other lines that pdfinfo prints.
  static const std::regex page_line(R"(^Page\s+\d+\s+size:\s+([0-9.]+)\s+x)");
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, page_line)) {
      // Adding a half before the cast rounds to the nearest point: 199.99 becomes 200, not 199.
      widths.push_back(static_cast<int>(std::stod(match[1].str()) + 0.5));
    }
  }
  return widths;
}

bool qpdf_accepts(const std::filesystem::path& path) {
  // Stricter than encrypt_with_qpdf: a file that only causes warnings exits with 3 and is not
  // accepted.
  return run_shell("qpdf --check " + shell_quoted(path) + " >/dev/null 2>&1").exit_code == 0;
}

}  // namespace corvanthel::testing
