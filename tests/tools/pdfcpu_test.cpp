// The pdfcpu helper program, run as the PDF tools run it, on PDFs and pictures made here.
// real_helpers: PdfcpuTest
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/bootstrap/version_probe.hpp"
#include "core/json.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::testing {
namespace {

namespace fs = std::filesystem;

// Wraps one word for the shell in single quotes, where no character but the quote itself is
// special. An embedded quote closes the quoting, adds an escaped quote and opens it again, so it's
// becomes 'it'\''s'. An empty word becomes '' and so still reaches the program as an argument,
// which the empty user password in the qpdf --encrypt calls depends on.
std::string quoted(const std::string& word) {
  std::string text = "'";
  for (const char c : word) {
    if (c == '\'') {
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}

// What one finished command left behind. The exit code starts at -1, which no normal exit gives,
// so a default-made value cannot pass for success.
struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Builds a PDF from object bodies; object n is bodies[n - 1] and object 1 is the catalog.
std::string pdf_text(const std::vector<std::string>& bodies) {
  // The second line is a comment of bytes above 127, the PDF convention that tells other programs
  // to treat the file as binary. Both lines together take 15 bytes, so object 1 starts at offset
  // 15.
  std::string text = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The offset is taken before the object's own header is added, because a cross-reference entry
    // must point at the "n 0 obj" text itself.
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = text.size();
  // The count is one more than the number of bodies because object 0, the head of the free list,
  // has an entry too.
  text += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    // An entry must be exactly 20 bytes, since readers find entry n by multiplication: ten digits,
    // a space, five digits, a space, the letter, and a space with the newline as the two-byte line
    // end. Object 1 gives "0000000015 00000 n " and a newline. With the closing zero byte that is
    // 21, within the buffer.
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    text += line;
  }
  // /Size repeats the entry count of the table, and startxref holds the byte offset of the word
  // "xref" taken above. Text put in between the bodies and the table later would make both this
  // number and the entries wrong.
  text += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return text;
}

// Builds a stream object body. /Length counts the data alone, not the newline put before
// "endstream". The data is stored as given, so a caller that passes encoded data must name the
// filter in dict_entries itself.
std::string stream(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// Takes ints because a value such as 0xFF does not fit a signed char and would be refused as
// narrowing in a char list. Zero bytes are kept, as the string carries its own size.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (const int v : values) {
    text.push_back(static_cast<char>(v));
  }
  return text;
}

// GoogleTest builds a new fixture for each test, so tests share no files. Inputs and outputs go to
// dir_, while captured standard error goes to scratch_; that separation lets tests compare the
// whole listing of dir_ with an exact set of names.
class PdfcpuTest : public ::testing::Test {
 protected:
  // Runs a program through the shell with each word quoted, so paths with spaces and arguments
  // such as "(" arrive unchanged. Standard output comes back from run_shell and standard error
  // through a file, which keeps the two apart for tests that parse one of them.
  ProgramRun run(const std::string& program, const std::vector<std::string>& args) {
    std::string line = quoted(program);
    for (const auto& arg : args) {
      line += " " + quoted(arg);
    }
    // The same file serves each run and the redirection empties it first, so the text has to be
    // read before the next command starts. It is, as the result is built right after the shell
    // returns.
    const fs::path err_file = scratch_ / "stderr.txt";
    line += " 2>" + quoted(err_file.string());
    const ShellRun shell = run_shell(line);
    return {shell.exit_code, shell.output, read_file(err_file)};
  }

  // Takes the program from bin_dir() by its full path, while qpdf, convert, gs and compare are
  // named bare and found through the search path.
  ProgramRun pdfcpu(const std::vector<std::string>& args) {
    return run((bin_dir() / "pdfcpu").string(), args);
  }

  // Only joins the name to the test's folder; nothing is created, so it serves for inputs, outputs
  // and files meant to be absent.
  fs::path path(const std::string& name) const { return dir_ / name; }

  // A picture written by ImageMagick from its own drawing commands.
  // prefix names the file format where the name does not ("PNG32:").
  fs::path picture(const std::string& name, const std::vector<std::string>& commands,
                   const std::string& prefix = "") {
    // The commands come first and the output file last, the order convert expects, with the format
    // prefix joined directly to the path.
    std::vector<std::string> args = commands;
    args.push_back(prefix + path(name).string());
    const ProgramRun made = run("convert", args);
    // EXPECT is used in the helpers that return a value, because a GoogleTest ASSERT returns
    // without one and compiles only in functions returning void. A failed helper therefore marks
    // the test as failed and lets it run on.
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return path(name);
  }

  // Raw 8-bit RGBA samples of a picture, as ImageMagick decodes it.
  std::string rgba_of(const fs::path& file) {
    // The output has no header: four bytes a pixel, row by row, so two pictures can be compared as
    // plain strings whatever their file formats.
    return run("convert", {file.string(), "-depth", "8", "rgba:-"}).out;
  }
  // The same without alpha, three bytes a pixel, for comparing with hand-written colours.
  std::string rgb_of(const fs::path& file) {
    return run("convert", {file.string(), "-depth", "8", "rgb:-"}).out;
  }

  // Version 2 of qpdf's JSON holds both the page summaries the tests read under "pages" and the
  // full objects that object() looks up. qpdf also leaves with a nonzero code when it merely
  // warns, so a file that needs repair fails here.
  Json qpdf_json(const fs::path& file) {
    const ProgramRun shown = run("qpdf", {"--json=2", file.string()});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    return Json::parse(shown.out);
  }

  // The "qpdf" entry is an array whose first element is a header and whose second maps keys to
  // objects. A reference such as "3 0 R" is looked up as "obj:3 0 R", so strings found elsewhere
  // in the JSON can be passed in as they are.
  static const Json& object(const Json& document, const std::string& reference) {
    return document["qpdf"][1]["obj:" + reference];
  }

  // qpdf --check gives a nonzero code for warnings as well as errors, so the file has to be
  // readable without any repair.
  void expect_valid(const fs::path& file) {
    const ProgramRun check = run("qpdf", {"--check", file.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }

  // Lists the direct entries by bare name, folders included, without going into them. As a set,
  // the result does not depend on the order in which the directory is read.
  std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Imports one picture into a new PDF in dir_ and returns the PDF's path. The import command
  // takes the output first and the source second, the reverse of optimize.
  fs::path imported(const std::string& name, const fs::path& source) {
    const ProgramRun result = pdfcpu({"import", path(name).string(), source.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return path(name);
  }

  TempDir dir_;
  TempDir scratch_;
};

TEST_F(PdfcpuTest, VersionProbeReadsTheCatalogVersion) {
  // The argument comes from the bootstrap code rather than being spelled out here, so the test
  // asks for the version the way the probe does.
  const ProgramRun result = pdfcpu({bootstrap::probe_argument("pdfcpu")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The probe reads standard output only.
  const std::string found = bootstrap::extract_version(result.out);
  EXPECT_EQ(found, "0.11.1") << result.out;
  // The smallest case of the acceptance rule: a found version equal to the wanted one must pass.
  EXPECT_TRUE(bootstrap::system_version_acceptable(found, "0.11.1"));
}

// Exit code 2 stands for a command line that is not understood, as opposed to 1 for a well-formed
// command that fails. The files named in the cases do not exist, so getting 2 and not 1 also shows
// that the words are judged before any file is opened.
TEST_F(PdfcpuTest, UnknownCommandLinesPrintUsageAndExitTwo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // The names tell what each line lacks. For keep-layers they show the accepted form: the dashes,
  // a source, then pieces each followed by its pages.
  const Case cases[] = {
      {.name = "no command", .args = {}},
      {.name = "unknown command", .args = {"merge", "a.pdf", "b.pdf"}},
      {.name = "version with words", .args = {"version", "now"}},
      {.name = "optimize without output", .args = {"optimize", "a.pdf"}},
      {.name = "optimize with unknown option", .args = {"optimize", "-x", "a.pdf", "b.pdf"}},
      {.name = "import with three paths", .args = {"import", "a.pdf", "b.png", "c.png"}},
      {.name = "extract without mode", .args = {"extract", "--", "a.pdf", "out"}},
      {.name = "extract other mode", .args = {"extract", "-mode", "font", "--", "a.pdf", "out"}},
      {.name = "info without a file", .args = {"info"}},
      {.name = "info with two files", .args = {"info", "a.pdf", "b.pdf"}},
      {.name = "keep-layers without a source", .args = {"keep-layers", "--"}},
      {.name = "keep-layers with a piece but no pages", .args = {"keep-layers", "--", "a.pdf", "b.pdf"}},
      {.name = "keep-layers without dashes", .args = {"keep-layers", "a.pdf", "b.pdf", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = pdfcpu(c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("usage: pdfcpu"), std::string::npos) << result.err;
  }
  // Checked once after the loop, as no case may leave a file behind. The captured error text lies
  // in scratch_ and does not count.
  EXPECT_TRUE(names_in(dir_.path()).empty());
}

// A page whose text is stored uncompressed and padded, with an unused picture in its resources
// and an object nothing refers to.
std::string padded_pdf() {
  // Sixty lines, 11 points apart, run from y = 760 down to 760 - 59 * 11 = 111, so all of them
  // stay on the 792-point page.
  std::string content;
  for (int line = 0; line < 60; ++line) {
    content += "BT /F1 10 Tf 72 " + std::to_string(760 - line * 11) +
               " Td (kept-text line of the page, repeated) Tj ET\n";
  }
  content += std::string(4000, ' ') + "\n";
  // 64 * 64 pixels of three bytes make 12288 bytes, the largest part of the file. The page's
  // content never draws the picture, and its marker sits in the dictionary, where a text search
  // can find it however the samples are stored.
  const std::string unused_picture(64 * 64 * 3, '\x7F');
  return pdf_text({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> /XObject << /Unused 6 0 R >> >> >>",
      stream("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB"
             " /BitsPerComponent 8 /Name /unused-marker",
             unused_picture),
      "(orphan-marker " + std::string(2000, 'o') + ")",
  });
}

TEST_F(PdfcpuTest, OptimizeWritesASmallerValidCopyWithoutUnusedObjects) {
  write_file(path("padded.pdf"), padded_pdf());
  const ProgramRun result =
      pdfcpu({"optimize", path("padded.pdf").string(), path("small.pdf").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;

  expect_valid(path("small.pdf"));
  // The bound of a quarter leaves wide room: the unused picture and the orphan string take over
  // 14000 bytes that should vanish, and the repeated text and the run of spaces compress to very
  // little.
  EXPECT_LT(fs::file_size(path("small.pdf")), fs::file_size(path("padded.pdf")) / 4);
  const std::string written = read_file(path("small.pdf"));
  // The dictionary of an object stream is itself stored in plain form, so its type name can be
  // found in the raw file.
  EXPECT_NE(written.find("/ObjStm"), std::string::npos) << "no object streams";

  // Objects packed into compressed streams cannot be searched as text. qpdf rewrites the copy to
  // standard output with streams unpacked and objects laid out one by one, so a missing marker
  // means a missing object and not a hidden one.
  const ProgramRun plain =
      run("qpdf", {"--qdf", "--object-streams=disable", path("small.pdf").string(), "-"});
  EXPECT_NE(plain.out.find("kept-text"), std::string::npos);
  EXPECT_EQ(plain.out.find("unused-marker"), std::string::npos) << "unused picture kept";
  EXPECT_EQ(plain.out.find("orphan-marker"), std::string::npos) << "orphan object kept";
  // The exact listing also shows that no temporary file stays beside the output.
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"padded.pdf", "small.pdf"}));
}

// A Type 3 font without resources of its own draws its glyphs with the page's: the font its
// glyph uses stays, though the page's content never names it.
TEST_F(PdfcpuTest, OptimizeKeepsThePageResourcesType3GlyphsUse) {
  // The page's content selects only /T3. Its character "a" is code 97, which the encoding maps to
  // the glyph procedure in object 7, and that procedure selects /Glyph. The procedure has to be
  // followed to learn that object 6 is in use.
  write_file(path("type3.pdf"),
             pdf_text({
                 "<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R"
                 " /Resources << /Font << /T3 5 0 R /Glyph 6 0 R >> >> >>",
                 stream("", "BT /T3 1 Tf 10 10 Td (a) Tj ET"),
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
                 " /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /a 7 0 R >>"
                 " /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97"
                 " /LastChar 97 /Widths [1000] >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Glyph-Marker >>",
                 stream("", "1000 0 d0 BT /Glyph 50 Tf 0 0 Td (H) Tj ET"),
             }));
  const ProgramRun result =
      pdfcpu({"optimize", path("type3.pdf").string(), path("small.pdf").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const ProgramRun plain =
      run("qpdf", {"--qdf", "--object-streams=disable", path("small.pdf").string(), "-"});
  EXPECT_NE(plain.out.find("/Glyph"), std::string::npos);
  // This font name occurs in object 6 alone, so finding it shows that the font object itself was
  // kept.
  EXPECT_NE(plain.out.find("Helvetica-Glyph-Marker"), std::string::npos);
}

TEST_F(PdfcpuTest, OptimizeKeepsIdenticalPicturesOnce) {
  // plasma: draws random colours, so the PNG and the JPEG hold different pictures though their
  // sizes agree.
  const fs::path png = picture("pic.png", {"-size", "40x30", "plasma:"}, "PNG32:");
  const fs::path jpeg = picture("photo.jpg", {"-size", "40x30", "plasma:"});
  const fs::path first = imported("first.pdf", png);
  const fs::path second = imported("second.pdf", png);
  const fs::path third = imported("third.pdf", jpeg);
  // Each source file brings its own objects into the joined file, so the PNG picture is there
  // twice before optimizing.
  ASSERT_EQ(run("qpdf", {"--empty", "--pages", first.string(), second.string(), third.string(),
                         "--", path("joined.pdf").string()})
                .exit_code,
            0);
  const ProgramRun result =
      pdfcpu({"optimize", path("joined.pdf").string(), path("small.pdf").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  expect_valid(path("small.pdf"));

  const Json document = qpdf_json(path("small.pdf"));
  ASSERT_EQ(document["pages"].size(), 3u);
  // Collects each page's picture reference in page order. Two pages that share one object show the
  // same reference, such as "7 0 R", so comparing these strings tells whether pictures were
  // merged.
  std::vector<std::string> images;
  for (const Json& page : document["pages"]) {
    ASSERT_EQ(page["images"].size(), 1u);
    images.push_back(page["images"][0]["object"].get<std::string>());
  }
  EXPECT_EQ(images[0], images[1]) << "identical pictures kept twice";
  EXPECT_NE(images[0], images[2]) << "different pictures merged";
  EXPECT_LT(fs::file_size(path("small.pdf")), fs::file_size(path("joined.pdf")));
}

// Pictures with the same dictionary and the same length are merged only when their bytes agree.
TEST_F(PdfcpuTest, OptimizeMergesOnlyPicturesWithTheSameBytes) {
  // The samples step through all residues of the prime 251 in a scattered order: 0, 138, 25 and so
  // on. The pattern is the same on each run and holds no long runs of one value.
  std::string same(48 * 48 * 3, '\0');
  for (std::size_t i = 0; i < same.size(); ++i) {
    same[i] = static_cast<char>((i * 7919) % 251);
  }
  std::string other = same;
  // Flips the lowest bit of the middle byte, number 3456 of 6912. The length, the dictionary and
  // the bytes at both ends stay equal, so only a comparison of the whole data can tell the
  // pictures apart.
  other[other.size() / 2] ^= 1;
  const std::string picture_dict =
      "/Type /XObject /Subtype /Image /Width 48 /Height 48 /ColorSpace /DeviceRGB"
      " /BitsPerComponent 8";
  // The pages differ only in the object that /P names; they share content stream 6.
  const auto page = [](int picture) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R"
           " /Resources << /XObject << /P " +
           std::to_string(picture) + " 0 R >> >> >>";
  };
  // Object numbers follow the position in this list, so pages 3, 4 and 5 name pictures 7, 8 and 9.
  // Inserting a body means renumbering the references after it.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page(7),
      page(8),
      page(9),
      stream("", "q 48 0 0 48 0 0 cm /P Do Q"),
      stream(picture_dict, same),
      stream(picture_dict, other),
      stream(picture_dict, same),
  };
  write_file(path("three.pdf"), pdf_text(bodies));
  // Makes sure the hand-built input is in order, so that a later failure can be laid to the
  // optimizer.
  ASSERT_EQ(run("qpdf", {"--check", path("three.pdf").string()}).exit_code, 0);

  const ProgramRun result =
      pdfcpu({"optimize", path("three.pdf").string(), path("small.pdf").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  expect_valid(path("small.pdf"));
  const Json document = qpdf_json(path("small.pdf"));
  ASSERT_EQ(document["pages"].size(), 3u);
  std::vector<std::string> images;
  for (const Json& page : document["pages"]) {
    ASSERT_EQ(page["images"].size(), 1u);
    images.push_back(page["images"][0]["object"].get<std::string>());
  }
  EXPECT_EQ(images[0], images[2]) << "identical pictures kept twice";
  EXPECT_NE(images[0], images[1]) << "pictures one bit apart merged";
  // --show-object wants the bare object number, so "8 0 R" is cut at its first space to "8". The
  // filtered form undoes the compression and gives the samples back.
  const ProgramRun kept =
      run("qpdf", {"--show-object=" + images[1].substr(0, images[1].find(' ')),
                   "--filtered-stream-data", path("small.pdf").string()});
  // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
  EXPECT_TRUE(kept.out == other) << "the differing picture lost its bytes";
}

// Flate streams are recompressed at the best level when that is smaller, and their content
// stays the same.
TEST_F(PdfcpuTest, OptimizeRecompressesFlateStreamsThatShrink) {
  write_file(path("padded.pdf"), padded_pdf());
  // Level 1 is the fastest and weakest Flate setting, so the content is already compressed but
  // still has room to shrink. Object streams are kept out of the input, too.
  ASSERT_EQ(run("qpdf", {"--compress-streams=y", "--compression-level=1",
                         "--object-streams=disable", path("padded.pdf").string(),
                         path("fast.pdf").string()})
                .exit_code,
            0);
  // Reads the first content stream of page 1. The object number is looked up anew in each file,
  // since optimizing may renumber objects. The form chooses between the bytes as stored and the
  // bytes after decompression.
  const auto content_of = [&](const fs::path& file, const char* form) {
    const Json document = qpdf_json(file);
    const std::string contents = document["pages"][0]["contents"][0].get<std::string>();
    return run("qpdf", {"--show-object=" + contents.substr(0, contents.find(' ')), form,
                        file.string()})
        .out;
  };
  const std::string fast_raw = content_of(path("fast.pdf"), "--raw-stream-data");
  const std::string text = content_of(path("fast.pdf"), "--filtered-stream-data");
  // Guards the comparison below: two empty or failed reads would also be equal.
  ASSERT_NE(text.find("kept-text"), std::string::npos);

  const ProgramRun result =
      pdfcpu({"optimize", path("fast.pdf").string(), path("small.pdf").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  expect_valid(path("small.pdf"));
  // The stored stream itself must be smaller; a smaller file alone could come from the dropped
  // picture and orphan.
  EXPECT_LT(content_of(path("small.pdf"), "--raw-stream-data").size(), fast_raw.size());
  EXPECT_TRUE(content_of(path("small.pdf"), "--filtered-stream-data") == text)
      << "recompressed content differs";
}

TEST_F(PdfcpuTest, OptimizeOfAnOptimalFileStillWritesAValidCopy) {
  write_file(path("padded.pdf"), padded_pdf());
  ASSERT_EQ(pdfcpu({"optimize", path("padded.pdf").string(), path("once.pdf").string()}).exit_code,
            0);
  const ProgramRun again =
      pdfcpu({"optimize", path("once.pdf").string(), path("twice.pdf").string()});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  expect_valid(path("twice.pdf"));
  // Equal size is allowed, since a second pass may find nothing left to gain, but the file must
  // not grow.
  EXPECT_LE(fs::file_size(path("twice.pdf")), fs::file_size(path("once.pdf")));

  // Optimizing a file onto itself replaces it with a valid copy.
  ASSERT_EQ(pdfcpu({"optimize", path("twice.pdf").string(), path("twice.pdf").string()}).exit_code,
            0);
  expect_valid(path("twice.pdf"));
  // After writing onto its own input the folder holds no extra file.
  EXPECT_EQ(names_in(dir_.path()),
            (std::set<std::string>{"padded.pdf", "once.pdf", "twice.pdf"}));
}

TEST_F(PdfcpuTest, OptimizeKeepsTheEncryptionOfAFileWithoutUserPassword) {
  write_file(path("plain.pdf"), padded_pdf());
  // With an empty user password the file opens without asking, while the owner password and
  // 256-bit encryption remain. The optimizer can read it and has to write it back encrypted.
  ASSERT_EQ(run("qpdf", {"--encrypt", "", "owner-secret", "256", "--", path("plain.pdf").string(),
                         path("locked.pdf").string()})
                .exit_code,
            0);
  const ProgramRun result =
      pdfcpu({"optimize", path("locked.pdf").string(), path("small.pdf").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  expect_valid(path("small.pdf"));
  const ProgramRun shown = run("qpdf", {"--show-encryption", path("small.pdf").string()});
  // qpdf prints these words for a file without encryption, so their absence shows that the
  // protection was kept.
  EXPECT_EQ(shown.out.find("not encrypted"), std::string::npos) << shown.out;
  EXPECT_LT(fs::file_size(path("small.pdf")), fs::file_size(path("locked.pdf")));
}

// Inputs this qpdf library reads but would write back wrongly: each optimized copy checks
// clean and reads back with the input's pages, text and names.
TEST_F(PdfcpuTest, OptimizeWritesValidCopiesOfWhatTheLibraryWritesWrongly) {
  // Builds the three variants from one page. The first argument is the font's key in the
  // resources, the second extra entries for the page dictionary. Object 6, the annotation, is in
  // the file each time but belongs to the page only when the second argument refers to it.
  const auto one_page = [](const std::string& resources, const std::string& annots) {
    return pdf_text({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << " + resources + " 5 0 R >> >> " + annots + ">>",
                     stream("", "BT /F1 24 Tf 72 720 Td (Potato) Tj ET"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Type /Annot /Subtype /Stamp /Rect [10 10 50 50] /Name /#23Sqt5 >>"});
  };
  std::string no_size = one_page("/F1", "");
  // The replacement has the same five characters in length, so the offset table stays right and
  // the missing /Size is the single difference.
  no_size.replace(no_size.find("/Size"), 5, "/Siqe");
  write_file(path("no-size.pdf"), no_size);
  // "#" in a name, written "#23": in a value and in a key.
  write_file(path("names.pdf"), one_page("/F#231", "/Annots [6 0 R]"));
  // RC4 encryption whose dictionary states no key length.
  write_file(path("plain-page.pdf"), one_page("/F1", ""));
  // Turning AES off at 128 bits selects RC4, which qpdf writes only with the weak-crypto switch.
  // Without object streams the encryption dictionary stays findable as text.
  ASSERT_EQ(run("qpdf", {"--allow-weak-crypto", "--object-streams=disable", "--encrypt", "",
                         "owner", "128", "--use-aes=n", "--", path("plain-page.pdf").string(),
                         path("rc4.pdf").string()})
                .exit_code,
            0);
  std::string rc4 = read_file(path("rc4.pdf"));
  // The encryption dictionary is found by its /Standard filter name. Searching back to the nearest
  // " obj" gives the start of that object, and the first /Length after it is the one to hide.
  const std::size_t standard = rc4.find("/Standard");
  ASSERT_NE(standard, std::string::npos);
  const std::size_t length = rc4.find("/Length", rc4.rfind(" obj", standard));
  // The entry must lie before the object's end, or a stream's length would be changed instead. The
  // check also fails when no /Length is found, since npos is the largest value.
  ASSERT_LT(length, rc4.find("endobj", standard));
  // Again a name of equal length, so no offset moves.
  rc4.replace(length, 7, "/Wength");
  write_file(path("rc4-no-length.pdf"), rc4);

  for (const char* name : {"no-size.pdf", "names.pdf", "rc4-no-length.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path output = path(std::string("small-") + name);
    const ProgramRun result = pdfcpu({"optimize", path(name).string(), output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_valid(output);
    EXPECT_EQ(run("qpdf", {"--show-npages", output.string()}).out, "1\n");
    const ProgramRun plain =
        run("qpdf", {"--qdf", "--object-streams=disable", output.string(), "-"});
    // For the RC4 file this text reads correctly only if the copy was encrypted with the key that
    // a reader derives from its dictionary.
    EXPECT_NE(plain.out.find("(Potato) Tj"), std::string::npos) << "content not readable";
  }
  // qpdf's JSON shows names decoded.
  const std::string names = run("qpdf", {"--json", path("small-names.pdf").string()}).out;
  // The value was written as "/#23Sqt5" and the key as "/F#231". In both, #23 stands for "#",
  // which leaves "/#Sqt5" and "/F#1". Had the writer left the "#" bare, a reader would take it for
  // the start of an escape.
  EXPECT_NE(names.find("\"/#Sqt5\""), std::string::npos) << names;
  EXPECT_NE(names.find("\"/F#1\""), std::string::npos) << names;
  const ProgramRun shown =
      run("qpdf", {"--show-encryption", path("small-rc4-no-length.pdf").string()});
  // Revision 3 is the one that goes with 128-bit RC4, so the copy kept its encryption and was not
  // given another kind.
  EXPECT_NE(shown.out.find("R = 3"), std::string::npos) << shown.out;
}

// `info` counts what a rewrite must keep and what reading the file met.
TEST_F(PdfcpuTest, InfoCountsWhatTheFileHolds) {
  // An empty form that serves as object 13, the appearance of both the text field and the stamp.
  const std::string appearance = stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
  // The counts follow from the objects: fields 5 and 6, of which 6 is a signature field without a
  // value, so one signature and none signed; annotations 5, 6 and 7, as widgets count as
  // annotations too; bookmarks 9 and 10, so nested entries count; and the one attachment in the
  // name tree.
  write_file(path("rich.pdf"),
             pdf_text({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> "
                       "/Outlines 8 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 11 0 R] >> "
                       ">> >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                       "/Annots [5 0 R 6 0 R 7 0 R] >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) "
                       "/Rect [0 0 10 10] /P 3 0 R /AP << /N 13 0 R >> >>",
                       "<< /Type /Annot /Subtype /Widget /FT /Sig /T (signed) "
                       "/Rect [0 0 10 10] /P 3 0 R >>",
                       "<< /Type /Annot /Subtype /Stamp /Rect [20 20 30 30] /AP << /N 13 0 R >> >>",
                       "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 2 >>",
                       "<< /Title (One) /Parent 8 0 R /First 10 0 R /Last 10 0 R /Count 1 >>",
                       "<< /Title (One.1) /Parent 9 0 R >>",
                       "<< /Type /Filespec /F (a.txt) /EF << /F 12 0 R >> >>",
                       stream("/Type /EmbeddedFile", "attached words"), appearance}));
  // Annotations without an appearance, of a type of another program's own, and a signature
  // field that holds a signature.
  write_file(path("marked.pdf"),
             pdf_text({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 3 >> >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                       "/Annots [4 0 R 5 0 R 6 0 R 8] >>",
                       "<< /Type /Annot /Subtype /Polygon /Rect [10 10 90 90] "
                       "/Vertices [10 10 90 10 50 90] /C [1 0 0] >>",
                       "<< /Type /Annot /Subtype /APEX:Zone /Rect [100 100 150 150] >>",
                       "<< /Type /Annot /Subtype /Widget /FT /Sig /T (signed) /Rect [0 0 0 0] "
                       "/P 3 0 R /V 7 0 R >>",
                       "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                       "/ByteRange [0 10 20 30] /Contents <00> >>"}));
  write_file(path("plain.pdf"), padded_pdf());
  // Forbids printing while the file still opens with an empty user password, so info can read it
  // and report the permissions.
  ASSERT_EQ(run("qpdf", {"--encrypt", "", "owner", "256", "--print=none", "--",
                         path("plain.pdf").string(), path("restricted.pdf").string()})
                .exit_code,
            0);
  std::string damaged = padded_pdf();
  // Misspells the keyword without changing its length. A reader can no longer find the table by
  // its pointer and has to rebuild it from the objects, which is reported as warnings and not as
  // errors.
  damaged.replace(damaged.find("startxref"), 9, "startxrex");
  write_file(path("damaged.pdf"), damaged);

  struct Case {
    const char* name;
    // Holds just the facts a case is about; other keys in the output are not looked at.
    std::vector<std::pair<const char*, Json>> expected;
  };
  const Case cases[] = {
      {.name = "rich.pdf",
       .expected = {{"pages", 2}, {"encrypted", false}, {"form_fields", 2}, {"signatures", 1},
                    {"annotations", 3}, {"attachments", 1}, {"bookmarks", 2}, {"warnings", 0},
                    {"errors", 0}, {"signed", 0}, {"unpacks_too_far", false}}},
      {.name = "marked.pdf",
       .expected = {{"pages", 1}, {"form_fields", 1}, {"signatures", 1}, {"annotations", 3},
                    {"signed", 1}, {"errors", 0}}},
      {.name = "restricted.pdf",
       .expected = {{"encrypted", true}, {"form_fields", 0}, {"warnings", 0}, {"errors", 0}}},
      {.name = "damaged.pdf", .expected = {{"errors", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = pdfcpu({"info", path(c.name).string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Json facts = Json::parse(result.out);
    for (const auto& [key, value] : c.expected) {
      EXPECT_EQ(facts[key], value) << key;
    }
    if (std::string(c.name) == "restricted.pdf") {
      // The value 4 is the bit of the PDF permission flags that allows printing.
      EXPECT_EQ(facts["permissions"].get<int>() & 4, 0) << "printing allowed";
    }
    if (std::string(c.name) == "damaged.pdf") {
      // The number of warnings is left open, because it depends on how the reader goes about the
      // repair.
      EXPECT_GT(facts["warnings"].get<int>(), 0);
    }
  }
  const ProgramRun not_pdf = pdfcpu({"info", path("absent.pdf").string()});
  // A missing file is a failure of the work, not of the command line, so the code is 1.
  EXPECT_EQ(not_pdf.exit_code, 1);
  EXPECT_NE(not_pdf.err.find("does not exist"), std::string::npos);
}

TEST_F(PdfcpuTest, ImportPlacesOnePictureAtItsOwnSize) {
  // The sizes and proportions differ among the generated pictures, so a swapped width and height
  // or a mixed-up source would show.
  const fs::path jpeg = picture("photo.jpg", {"-size", "120x80", "plasma:", "-quality", "85"});
  const fs::path png_alpha =
      picture("shape.png", {"-size", "64x48", "xc:none", "-fill", "rgba(0,128,255,0.5)", "-draw",
                            "rectangle 4 4 40 30"}, "PNG32:");
  const fs::path webp = picture("grad.webp", {"-size", "50x30", "gradient:red-blue", "-define",
                                              "webp:lossless=true"});
  const fs::path tiff = picture("scan.tiff", {"-size", "40x20", "gradient:white-black",
                                              "-colorspace", "Gray", "-depth", "8"});
  // PNG data under a .jpg name: the content decides.
  fs::copy_file(png_alpha, path("misnamed.jpg"));

  struct Case {
    const char* name;
    fs::path source;
    int width;
    int height;
    const char* filter;
    const char* colour_space;
    bool soft_mask;
  };
  // A JPEG keeps its own encoding, and the other formats are stored as Flate samples. Transparency
  // moves into a separate soft mask, a gray picture stays in gray, and the misnamed file must give
  // the same result as the PNG it was copied from.
  const Case cases[] = {
      {.name = "jpeg", .source = jpeg, .width = 120, .height = 80, .filter = "/DCTDecode",
       .colour_space = "/DeviceRGB", .soft_mask = false},
      {.name = "png with alpha", .source = png_alpha, .width = 64, .height = 48,
       .filter = "/FlateDecode", .colour_space = "/DeviceRGB", .soft_mask = true},
      {.name = "webp", .source = webp, .width = 50, .height = 30, .filter = "/FlateDecode",
       .colour_space = "/DeviceRGB", .soft_mask = false},
      {.name = "gray tiff", .source = tiff, .width = 40, .height = 20, .filter = "/FlateDecode",
       .colour_space = "/DeviceGray", .soft_mask = false},
      {.name = "png named jpg", .source = path("misnamed.jpg"), .width = 64, .height = 48,
       .filter = "/FlateDecode", .colour_space = "/DeviceRGB", .soft_mask = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output takes the case's name, spaces included, such as "png with alpha.pdf"; run()
    // quotes it for the shell.
    const fs::path out = path(std::string(c.name) + ".pdf");
    const ProgramRun result = pdfcpu({"import", out.string(), c.source.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_valid(out);

    const Json document = qpdf_json(out);
    ASSERT_EQ(document["pages"].size(), 1u);
    const Json& page = document["pages"][0];
    // One pixel becomes one point, so the 120 by 80 JPEG must give a page box of [0, 0, 120, 80].
    EXPECT_EQ(object(document, page["object"].get<std::string>())["value"]["/MediaBox"],
              Json::parse("[0, 0, " + std::to_string(c.width) + ", " +
                          std::to_string(c.height) + "]"));
    ASSERT_EQ(page["images"].size(), 1u);
    const Json& image = page["images"][0];
    EXPECT_EQ(image["width"], c.width);
    EXPECT_EQ(image["height"], c.height);
    EXPECT_EQ(image["filter"], Json::array({c.filter}));
    EXPECT_EQ(image["colorspace"], c.colour_space);
    const Json& dict = object(document, image["object"].get<std::string>())["stream"]["dict"];
    EXPECT_EQ(dict.contains("/SMask"), c.soft_mask);
    if (c.soft_mask) {
      // The mask is an image of its own and must match the picture's size, with one gray sample a
      // pixel for the alpha.
      const Json& mask = object(document, dict["/SMask"].get<std::string>())["stream"]["dict"];
      EXPECT_EQ(mask["/Width"], c.width);
      EXPECT_EQ(mask["/Height"], c.height);
      EXPECT_EQ(mask["/ColorSpace"], "/DeviceGray");
    }
  }

  // The JPEG is embedded byte for byte.
  const Json document = qpdf_json(path("jpeg.pdf"));
  std::string reference = document["pages"][0]["images"][0]["object"].get<std::string>();
  // Cuts a reference such as "5 0 R" down to its object number for --show-object. The raw form
  // returns the stream without decoding, which for a JPEG is the file itself.
  reference = reference.substr(0, reference.find(' '));
  const ProgramRun raw = run("qpdf", {"--show-object=" + reference, "--raw-stream-data",
                                      path("jpeg.pdf").string()});
  EXPECT_TRUE(raw.out == read_file(jpeg)) << "JPEG bytes changed";
}

TEST_F(PdfcpuTest, ImportedPicturesComeBackOutWithTheirPixels) {
  const fs::path png_alpha =
      picture("shape.png", {"-size", "24x16", "xc:none", "-fill", "rgba(200,30,90,0.4)", "-draw",
                            "rectangle 2 2 15 11"}, "PNG32:");
  const fs::path webp = picture("grad.webp", {"-size", "20x12", "gradient:yellow-navy", "-define",
                                              "webp:lossless=true"});
  const fs::path tiff = picture("scan.tiff", {"-size", "16x8", "gradient:white-black",
                                              "-colorspace", "Gray", "-depth", "8"});
  const fs::path tiff_alpha =
      picture("shade.tiff", {"-size", "24x16", "xc:none", "-fill", "rgba(200,30,90,0.4)", "-draw",
                             "rectangle 2 2 15 11", "-depth", "8"});
  const fs::path jpeg = picture("photo.jpg", {"-size", "30x20", "plasma:"});
  // The order of the sources sets the page order in the album, and with it the number in each
  // extracted name below.
  std::vector<std::string> join = {"--empty", "--pages"};
  // Each PDF is named after its source's stem, so the stems must differ or one import would
  // replace another.
  for (const fs::path& source : {png_alpha, webp, tiff, tiff_alpha, jpeg}) {
    join.push_back(imported(source.stem().string() + ".pdf", source).string());
  }
  join.insert(join.end(), {"--", path("album.pdf").string()});
  ASSERT_EQ(run("qpdf", join).exit_code, 0);

  // The folder "pictures" does not exist yet; extract has to create it.
  const ProgramRun result =
      pdfcpu({"extract", "-mode", "image", "--", path("album.pdf").string(),
              path("pictures").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // A name is made of the PDF's stem, the page number and the picture's resource name: page 1 of
  // album.pdf with /Im0 gives album_1_Im0. The extension follows the stored encoding, so the JPEG
  // remains a .jpg and the rest become PNG.
  EXPECT_EQ(names_in(path("pictures")),
            (std::set<std::string>{"album_1_Im0.png", "album_2_Im0.png", "album_3_Im0.png",
                                   "album_4_Im0.png", "album_5_Im0.jpg"}));
  // Comparing with alpha shows that the soft mask was joined to the colours again on the way out.
  EXPECT_EQ(rgba_of(path("pictures/album_1_Im0.png")), rgba_of(png_alpha));
  EXPECT_EQ(rgba_of(path("pictures/album_2_Im0.png")), rgba_of(webp));
  EXPECT_EQ(rgba_of(path("pictures/album_3_Im0.png")), rgba_of(tiff));
  EXPECT_EQ(rgba_of(path("pictures/album_4_Im0.png")), rgba_of(tiff_alpha));
  // The JPEG is compared as a file and not as pixels, as it must pass through both directions
  // without being encoded again.
  EXPECT_TRUE(read_file(path("pictures/album_5_Im0.jpg")) == read_file(jpeg));
}

// The JPEG with an Exif segment holding only the orientation tag.
std::string with_orientation(const std::string& jpeg, int orientation) {
  // The segment length 34 counts everything after the two marker bytes, its own two bytes
  // included: 36 bytes in all less 2. Adding or removing a byte here means changing it. The
  // orientation fills the second byte of its value because the data is big-endian.
  const std::string exif = bytes({0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,
                                  'M', 'M', 0, 0x2A, 0, 0, 0, 8,
                                  0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0,
                                  0, 0, 0, 0});
  // The first two bytes are the marker that starts each JPEG, so the segment goes straight after
  // them and ahead of all the others.
  return jpeg.substr(0, 2) + exif + jpeg.substr(2);
}

TEST_F(PdfcpuTest, ImportedJpegIsShownTheWayItsOrientationTagSays) {
  // Four coloured quarters show any turn or mirror.
  const fs::path stored = picture(
      "quarters.jpg", {"-size", "20x10", "xc:red", "xc:lime", "+append", "(", "-size", "20x10",
                       "xc:blue", "xc:white", "+append", ")", "-append", "-quality", "95"});
  // Covers all values the tag defines; those from 5 on also swap width and height.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string name = "turned" + std::to_string(orientation);
    write_file(path(name + ".jpg"), with_orientation(read_file(stored), orientation));
    const fs::path pdf = imported(name + ".pdf", path(name + ".jpg"));
    expect_valid(pdf);
    // At 72 dots an inch one point becomes one pixel, so the rendered page has the size of the
    // picture and can be compared pixel by pixel.
    ASSERT_EQ(run("gs", {"-q", "-sDEVICE=png16m", "-r72", "-o", path(name + ".png").string(),
                         pdf.string()})
                  .exit_code,
              0);
    // ImageMagick turns the tagged JPEG by itself and gives the reference picture, independent of
    // the program under test.
    ASSERT_EQ(run("convert", {path(name + ".jpg").string(), "-auto-orient",
                              path(name + "-seen.png").string()})
                  .exit_code,
              0);
    // The AE metric counts the pixels that differ. The 20% tolerance takes up small differences
    // between two JPEG decoders, while a quarter of the wrong colour is far beyond it.
    const ProgramRun compared = run("compare", {"-metric", "AE", "-fuzz", "20%",
                                                path(name + ".png").string(),
                                                path(name + "-seen.png").string(), "null:"});
    EXPECT_EQ(compared.exit_code, 0) << compared.err;
    // compare writes its metric to standard error, so the count is read from there, and a picture
    // shown correctly gives exactly "0".
    EXPECT_EQ(compared.err, "0") << "pixels differ from the picture as shown";
  }
}

TEST_F(PdfcpuTest, ImportedCmykJpegKeepsItsColours) {
  // Adobe CMYK JPEGs store inverted samples; without the matching Decode red turns cyan.
  const fs::path jpeg = picture("red.jpg", {"-size", "40x30", "xc:red", "-colorspace", "CMYK"});
  const fs::path pdf = imported("red.pdf", jpeg);
  ASSERT_EQ(run("gs", {"-q", "-sDEVICE=png16m", "-r72", "-o", path("page.png").string(),
                       pdf.string()})
                .exit_code,
            0);
  const std::string pixels = rgb_of(path("page.png"));
  // Makes sure the page has the expected 40 by 30 pixels before one is picked by its position.
  ASSERT_EQ(pixels.size(), 40u * 30u * 3u);
  // Row 15, column 20: (15 * 40 + 20) * 3 = 1860 is the offset of that pixel's red byte, with
  // green and blue after it.
  const std::size_t centre = (15 * 40 + 20) * 3;
  // Plain char may be signed, which would turn 255 into -1, so the bytes are converted before
  // comparing. The bounds are loose because the change from CMYK to RGB does not give pure red.
  EXPECT_GT(static_cast<unsigned char>(pixels[centre]), 200);
  EXPECT_LT(static_cast<unsigned char>(pixels[centre + 1]), 80);
  EXPECT_LT(static_cast<unsigned char>(pixels[centre + 2]), 80);
}

TEST_F(PdfcpuTest, ExtractDecodesTheImageKindsOfOtherWriters) {
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    std::string expected_rgb;
  };
  // The expected pixels follow from the samples. Indexed 0, 1, 0 picks red, green, red from its
  // palette. Mask 0x50 is 0101 0000 in bits: the first four give black, white, black, white and
  // the rest pad the row. Cmyk gives full cyan, then full black. Gray4Inverted holds 0 and 15,
  // then 15 and 0, which the reversed Decode makes white, black, black, white. Gray16 scales
  // 0x8000 to 128 and 0xFFFF to 255.
  const Case cases[] = {
      {.name = "Indexed",
       .dict = "/Width 3 /Height 1 /BitsPerComponent 8"
               " /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]",
       .data = bytes({0, 1, 0}),
       .expected_rgb = bytes({255, 0, 0, 0, 255, 0, 255, 0, 0})},
      {.name = "Mask",
       .dict = "/Width 4 /Height 1 /ImageMask true",
       .data = bytes({0x50}),
       .expected_rgb = bytes({0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255})},
      {.name = "Cmyk",
       .dict = "/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK",
       .data = bytes({255, 0, 0, 0, 0, 0, 0, 255}),
       .expected_rgb = bytes({0, 255, 255, 0, 0, 0})},
      {.name = "Gray4Inverted",
       .dict = "/Width 2 /Height 2 /BitsPerComponent 4 /ColorSpace /DeviceGray /Decode [1 0]",
       .data = bytes({0x0F, 0xF0}),
       .expected_rgb = bytes({255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255})},
      {.name = "Gray16",
       .dict = "/Width 2 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceGray",
       .data = bytes({0x80, 0x00, 0xFF, 0xFF}),
       .expected_rgb = bytes({128, 128, 128, 255, 255, 255})},
  };
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
  };
  // Page 1 holds the images directly, page 2 through a form.
  std::string xobjects;
  // Objects 1 to 6 are the catalog, the page tree, two pages, the content and the form, so the
  // pictures start at 7. The bodies pushed below must keep that order for the references to hold.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    xobjects += "/" + std::string(cases[i].name) + " " + std::to_string(7 + i) + " 0 R ";
  }
  bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 5 0 R"
                   " /Resources << /XObject << " + xobjects + ">> >> >>");
  bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 5 0 R"
                   " /Resources << /XObject << /Fm1 6 0 R >> >> >>");
  // Page 1 draws only /Indexed, yet all its pictures are expected in the output: extraction goes
  // by the resources, not by what the content draws.
  bodies.push_back(stream("", "q 10 0 0 10 0 0 cm /Indexed Do Q"));
  // The form's /Inner is the same object 7 that page 1 calls /Indexed, so one picture is reached
  // from two pages under two names.
  bodies.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]"
                          " /Resources << /XObject << /Inner 7 0 R >> >>",
                          "/Inner Do"));
  for (const Case& c : cases) {
    bodies.push_back(stream("/Type /XObject /Subtype /Image " + c.dict, c.data));
  }
  write_file(path("made.pdf"), pdf_text(bodies));

  const ProgramRun result = pdfcpu({"extract", "-mode", "image", "--",
                                    path("made.pdf").string(), path("out").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The file for page 2 carries the name used inside the form, with no trace of /Fm1.
  std::set<std::string> expected_names = {"made_2_Inner.png"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "made_1_" + std::string(c.name) + ".png";
    expected_names.insert(name);
    EXPECT_TRUE(rgb_of(path("out") / name) == c.expected_rgb);
  }
  // The exact set shows that the form itself gives no file and that no picture is written twice
  // for a page.
  EXPECT_EQ(names_in(path("out")), expected_names);
  EXPECT_TRUE(rgb_of(path("out/made_2_Inner.png")) == cases[0].expected_rgb);
}

TEST_F(PdfcpuTest, ExtractNeverOverwritesAPictureAlreadyInTheFolder) {
  const fs::path jpeg = picture("photo.jpg", {"-size", "30x20", "plasma:"});
  imported("doc.pdf", jpeg);
  fs::create_directory(path("out"));
  // Takes the very name the first picture of doc.pdf would get.
  write_file(path("out/doc_1_Im0.jpg"), "earlier picture");

  const ProgramRun result = pdfcpu(
      {"extract", "-mode", "image", "--", path("doc.pdf").string(), path("out").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(path("out/doc_1_Im0.jpg")), "earlier picture");
  // The new picture moves to the same name with "_2" added and is still written whole.
  EXPECT_TRUE(read_file(path("out/doc_1_Im0_2.jpg")) == read_file(jpeg));
}

TEST_F(PdfcpuTest, BadInputsFailWithAReasonAndLeaveNoOutput) {
  write_file(path("plain.pdf"), padded_pdf());
  // A user password is set this time, so the file cannot be opened without it.
  ASSERT_EQ(run("qpdf", {"--encrypt", "user-secret", "owner-secret", "256", "--",
                         path("plain.pdf").string(), path("locked.pdf").string()})
                .exit_code,
            0);
  write_file(path("damaged.pdf"), "%PDF-1.7\n1 0 obj << /Type /Cat");
  write_file(path("notes.txt"), "not a picture\n");
  const fs::path png = picture("pic.png", {"-size", "20x20", "plasma:"});
  // The first 60 bytes hold the PNG signature and its complete header, so the file is recognized
  // as a PNG and fails later, when its pixels are read.
  write_file(path("cut.png"), read_file(png).substr(0, 60));
  // Serves as the output path of the optimize and import cases that could write to it, to show
  // that a failed run leaves an earlier file as it was.
  write_file(path("previous.pdf"), "earlier output");
  // Taken after all inputs are written, so each later difference comes from the program under
  // test.
  const std::set<std::string> before = names_in(dir_.path());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* expected_text;
  };
  const std::string previous = path("previous.pdf").string();
  // The source comes before the output for optimize and after it for import. The extract cases
  // name a folder that does not exist, which must still be absent afterwards.
  const Case cases[] = {
      {.name = "optimize encrypted",
       .args = {"optimize", path("locked.pdf").string(), previous},
       .expected_text = "password"},
      {.name = "optimize damaged",
       .args = {"optimize", path("damaged.pdf").string(), previous},
       .expected_text = "cannot read"},
      {.name = "optimize missing",
       .args = {"optimize", path("absent.pdf").string(), previous},
       .expected_text = "does not exist"},
      {.name = "optimize into missing folder",
       .args = {"optimize", path("plain.pdf").string(), path("no/such/out.pdf").string()},
       .expected_text = "cannot write"},
      {.name = "extract encrypted",
       .args = {"extract", "-mode", "image", "--", path("locked.pdf").string(),
                path("pictures").string()},
       .expected_text = "password"},
      {.name = "extract damaged",
       .args = {"extract", "-mode", "image", "--", path("damaged.pdf").string(),
                path("pictures").string()},
       .expected_text = "cannot read"},
      {.name = "import text file",
       .args = {"import", previous, path("notes.txt").string()},
       .expected_text = "not a JPEG, PNG, WebP or TIFF picture"},
      {.name = "import cut png",
       .args = {"import", previous, path("cut.png").string()},
       .expected_text = "not a readable PNG picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = pdfcpu(c.args);
    // The command lines are well formed, so the code is 1 and not the 2 of a usage error.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(c.expected_text), std::string::npos) << result.err;
    // Checked inside the loop, so a stray file is reported with the case that left it.
    EXPECT_EQ(names_in(dir_.path()), before);
    EXPECT_EQ(read_file(path("previous.pdf")), "earlier output");
  }
}

}  // namespace
}  // namespace corvanthel::testing
