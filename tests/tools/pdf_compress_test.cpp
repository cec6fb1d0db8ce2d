// "pdf_compress": options, the plan's output names, the helper argument lists, progress, and
// runs with the real pdfcpu, qpdf and Ghostscript on generated PDFs.
// real_helpers: PdfCompressInvoke PdfCompressRun
#include "core/tools/pdf/pdf_compress.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <thread>

#include "core/jobs/job_runner.hpp"
#include "core/json.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/pdf/pdf_batch.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/pdf_merge_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

// Table cases leave the fields they do not need at their defaults.

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::touch_pdf;

// The preset and the output folder are left unset here; a test that needs them assigns them on the
// returned request before its options are read.
jobs::JobRequest compress_request(std::vector<fs::path> inputs,
                                  std::map<std::string, std::string> options = {}) {
  jobs::JobRequest request;
  request.tool_id = "pdf_compress";
  request.inputs = std::move(inputs);
  request.options = std::move(options);
  return request;
}

// A refusal marks the test failed but does not stop it: the caller goes on with default options,
// so further failures after this one may be mere consequences. Tests that expect a refusal call
// read_pdf_compress_options themselves.
PdfCompressOptions read_options(const jobs::JobRequest& request) {
  auto options = read_pdf_compress_options(request);
  EXPECT_TRUE(options.ok());
  return options.ok() ? *options : PdfCompressOptions{};
}

// Work folders left anywhere below `root`.
std::vector<fs::path> work_folders_below(const fs::path& root) {
  std::vector<fs::path> found;
  // This walk throws if the root is missing or a folder vanishes under it, so it belongs after a
  // job has ended. While a job still runs, use the walk with an error code, as
  // ghostscript_temp_files does. Names alone are compared, so a plain file with the prefix counts
  // too.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (text::starts_with(entry.path().filename().string(), kCompressWorkPrefix)) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// A PDF of the given objects (object 1 the catalog) with a correct cross-reference table.
std::string compress_pdf_text(const std::vector<std::string>& objects) {
  // Element i of the list becomes object i + 1, and the fixtures write their references such as "5
  // 0 R" by hand. Putting an object in the middle of a list means renumbering the references to
  // those after it.
  return testing::assemble_pdf(objects, "1.7");
}

// /Length counts the data alone, not the line break before endstream. It is taken from the
// string's size, so data with zero bytes in it is measured right; `entries` must not bring a
// /Length of its own.
std::string compress_stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// zlib data of `size` zero bytes in one fixed-code block: a literal, then copies of 258.
std::string zeros_deflated(std::uint64_t size) {
  // The two header bytes name deflate with a 32 KiB window. Read as one number they must divide by
  // 31, which readers check: 0x7801 is 30721, or 31 times 991.
  std::string out = "\x78\x01";
  std::uint32_t bits = 0;
  int count = 0;
  // Whole bytes leave as soon as they are full, so fewer than 8 bits wait between calls and a put
  // of up to 8 bits never overflows the 32-bit store. After put(1, 1) and put(1, 2) the store
  // holds binary 011 and count is 3.
  const auto put = [&](std::uint32_t value, int width) {  // LSB first
    bits |= value << count;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  // Deflate packs plain numbers from their low bit but Huffman codes from their high bit, so a
  // code goes in bit by bit. With the three header bits 1, 1, 0 waiting, the code 0x30 adds 0, 0,
  // 1, 1, 0 to fill the first byte, which comes out as 0x63; its last three zeros wait for the
  // next.
  const auto put_code = [&](std::uint32_t code, int width) {  // Huffman codes MSB first
    for (int i = width - 1; i >= 0; --i) {
      put((code >> i) & 1U, 1);
    }
  };
  put(1, 1);  // last block
  put(1, 2);  // fixed codes
  // A copy at distance 1 repeats the byte before it, so one real zero has to stand first. That
  // byte is taken off the count below, which is unsigned: `size` must be at least 1, or the
  // subtraction wraps round to a huge number.
  put_code(0x30, 8);  // literal 0
  std::uint64_t left = size - 1;
  for (; left >= 258; left -= 258) {
    // The longest copy has no extra length bits, so 13 bits stand for 258 bytes. For a picture
    // 16000 pixels square, 256,000,000 bytes become one literal, 992,248 copies and 15 closing
    // literals, about 1.6 MB in all.
    put_code(0xC5, 8);  // length 258
    put_code(0, 5);     // distance 1
  }
  // Fewer than 258 bytes remain here, and each goes out as a literal of 8 bits. That spares the
  // table of shorter copy lengths and costs at most 257 bytes.
  for (; left > 0; --left) {
    put_code(0x30, 8);
  }
  put_code(0, 7);  // end of block
  // The end code may stop inside a byte, while the checksum must begin on a whole one. Zero bits
  // fill the rest, and put then sends the byte out; with nothing waiting no byte may be added.
  if (count > 0) {
    put(0, 8 - count);
  }
  // The checksum has a closed form for zeros, so the data need not be walked. Its low half starts
  // at 1 and zeros leave it there; its high half adds that 1 for each byte, giving the size modulo
  // 65521. For 256,000,000 bytes that is 9453.
  const auto adler_b = static_cast<std::uint32_t>(size % 65521U);
  const std::uint32_t adler = (adler_b << 16) | 1U;
  // The checksum is stored with its high byte first, unlike the bits of the deflate block before
  // it.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((adler >> shift) & 0xFF));
  }
  return out;
}

// One page showing a picture `side` pixels square with the other `entries` and `data`.
std::string picture_page_pdf_text(int side, const std::string& entries, const std::string& data) {
  // The content stream stretches the picture over the whole 600-point page, whatever `side` is.
  // Nothing here compares `side` with the data: the width and height are just stated, which lets
  // encoded_picture_pdf_text declare a huge picture over 64 bytes.
  return compress_pdf_text(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Contents 4 0 R "
       "/Resources << /XObject << /Im 5 0 R >> >> >>",
       compress_stream("", "q 600 0 0 600 0 0 cm /Im Do Q"),
       compress_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                           " /Height " + std::to_string(side) + " " + entries,
                       data)});
}

// One page showing a grey picture of side x side pixels, all zeros, Flate-packed.
std::string bomb_pdf_text(int side) {
  // At 8 bits of grey a pixel is one byte, so the unpacked data is side times side bytes and
  // matches the stated size. The cast comes before the product because an int would overflow from
  // a side of 46341 on.
  return picture_page_pdf_text(side, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                               zeros_deflated(static_cast<std::uint64_t>(side) * side));
}

// One page of Type 3 text whose glyph fills a second Type 3 font with a pattern that draws the
// first font again: Ghostscript works on that page without end.
std::string endless_page_pdf_text() {
  // Each font has the single glyph g at a single code, hence the same number for its first and
  // last character. The code is the character the content streams show: 97 for (a) and 99 for (c).
  const std::string type3 =
      "/Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /CharProcs << /g {proc} >> "
      "/Encoding << /Type /Encoding /Differences [{code} /g] >> /FirstChar {code} /LastChar {code} ";
  // The glyph's stream and its code are filled into the template, the code at all three of its
  // places; `rest` adds the matrix, the widths and the resources, where the two fonts differ.
  const auto font = [&](std::string_view proc, std::string_view code, std::string_view rest) {
    return "<< " + text::replace_all(text::replace_all(type3, "{proc}", proc), "{code}", code) +
           std::string(rest) + " >>";
  };
  // The circle by object number: the page shows (a) in font 5, whose glyph 6 shows (c) in font 7,
  // whose glyph 8 fills Helvetica text with pattern 10, and that pattern shows (a) in font 5 once
  // more. Changing the order of the objects breaks the references that close it.
  return compress_pdf_text(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 840] /Contents 4 0 R "
       "/Resources << /Font << /A 5 0 R >> >> >>",
       compress_stream("", "BT /A 20 Tf 100 500 Td (a) Tj ET"),
       font("6 0 R", "97",
            "/FontMatrix [.01 0 0 .01 0 0] /Widths [1000] /Resources << /Font << /B 7 0 R >> >>"),
       compress_stream("", "1000 0 d0 BT /B 50 Tf (c) Tj ET"),
       font("8 0 R", "99",
            "/FontMatrix [.004 0 0 .004 0 0] /Widths [900] "
            "/Resources << /Font << /H 9 0 R >> /Pattern << /P 10 0 R >> >>"),
       compress_stream("", "900 0 d0 /Pattern cs /P scn BT /H 60 Tf 30 0 0 30 15 15 Tm (ab) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       compress_stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 2 "
                       "/BBox [0 0 60 60] /XStep 55 /YStep 32 /Resources << /Font << /A 5 0 R >> >>",
                       "BT /A 4 Tf 10 0 0 10 1 1 Tm (a) Tj ET")});
}

// Files named gs_* anywhere below `root`: Ghostscript's temporary files.
std::vector<fs::path> ghostscript_temp_files(const fs::path& root) {
  std::vector<fs::path> found;
  // This walk is made while Ghostscript is still creating and deleting files, so a folder may go
  // between two steps. With an error code the walk then ends and gives what it has found so far,
  // where the throwing form would end the test; a missing root gives an empty list.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (text::starts_with(it->path().filename().string(), "gs_")) {
      found.push_back(it->path());
    }
  }
  return found;
}

// The facts qpdf's JSON gives of a file: form fields, bookmarks, attachments, encryption.
struct KeptFacts {
  // The defaults are those of a plain file: no fields, no attachments, no encryption, printing
  // allowed. When qpdf's answer cannot be read they stay, and the checks for a kept form field,
  // attachment or print restriction then fail instead of passing by chance.
  std::size_t fields = 0;
  std::size_t attachments = 0;
  bool encrypted = false;
  bool may_print = true;
};

KeptFacts qpdf_kept_facts(const fs::path& file) {
  // The path goes between single quotes in the shell line, so it must not hold one itself. Asking
  // for three keys leaves the rest of the file's structure out of the answer.
  const testing::ShellRun shown = testing::run_shell(
      "qpdf --json --json-key=acroform --json-key=attachments --json-key=encrypt '" +
      file.string() + "' 2>/dev/null");
  // Parsing without exceptions turns an empty or broken answer into a value that is no object,
  // which the check below catches.
  const Json json = Json::parse(shown.output, nullptr, false);
  KeptFacts facts;
  if (json.is_object()) {
    facts.fields = json["acroform"]["fields"].size();
    facts.attachments = json["attachments"].size();
    facts.encrypted = json["encrypt"]["encrypted"].get<bool>();
    facts.may_print = json["encrypt"]["capabilities"]["printhigh"].get<bool>();
  }
  return facts;
}

// A one-page PDF of a grey noise picture, `side` pixels square and stored uncompressed, that
// Ghostscript shrinks to a fraction and the other passes hardly; `catalog_extra` and
// `page_extra` go into the catalog and the page, and `more` are objects 6 on.
std::string noise_page_pdf(int side, const std::string& catalog_extra,
                           const std::string& page_extra, const std::vector<std::string>& more) {
  // A fixed start value gives the same noise on each run, so file sizes and the comparisons made
  // on them repeat. It must not be 0, since the shifts and XORs would then give 0 for good.
  std::uint32_t state = 2463534242U;
  std::string samples(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), '\0');
  for (char& sample : samples) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The top bit is set and the low seven come from the noise, so samples lie between 128 and
    // 255; noise bits of 5 give 133. Seven of eight bits being noise, lossless packing can save
    // about an eighth at most, which leaves the large savings to a pass that resamples or
    // re-encodes the picture.
    sample = static_cast<char>(128U + (state & 0x7FU));
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /XObject << /Im 5 0 R >> >> " + page_extra + " >>",
      compress_stream("", "q 300 0 0 300 0 0 cm /Im Do Q"),
      compress_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                          " /Height " + std::to_string(side) +
                          " /ColorSpace /DeviceGray /BitsPerComponent 8",
                      samples)};
  // The five objects above are fixed, so the first of `more` is object 6, and callers write "6 0
  // R" into the catalog and page entries on that understanding. A sixth object added above would
  // shift theirs.
  objects.insert(objects.end(), more.begin(), more.end());
  return compress_pdf_text(objects);
}

// The subtypes of every annotation of every page, as qpdf's JSON gives them, in page order.
std::vector<std::string> annotation_subtypes(const fs::path& file) {
  const testing::ShellRun shown =
      testing::run_shell("qpdf --json=2 --json-key=pages --json-key=qpdf '" + file.string() +
                         "' 2>/dev/null");
  const Json json = Json::parse(shown.output, nullptr, false);
  std::vector<std::string> subtypes;
  // An unreadable answer gives an empty list, which cannot match a test that expects annotations.
  if (!json.is_object()) {
    return subtypes;
  }
  // In version 2 of qpdf's JSON the "qpdf" entry is a pair: facts about the file first, then the
  // map of its objects. The map's keys are "obj:" and the reference, so the page "3 0 R" is found
  // under "obj:3 0 R".
  const Json& objects = json["qpdf"][1];
  for (const Json& page : json["pages"]) {
    const Json& dict = objects["obj:" + page["object"].get<std::string>()]["value"];
    if (!dict.contains("/Annots")) {
      continue;
    }
    for (const Json& annotation : dict["/Annots"]) {
      // An entry of /Annots is either a reference, which qpdf gives as a string such as "6 0 R"
      // and which is looked up in the map, or a dictionary written in place, which is used as it
      // stands.
      const Json& value = annotation.is_string() && objects.contains("obj:" + annotation.get<std::string>())
                              ? objects["obj:" + annotation.get<std::string>()]["value"]
                              : annotation;
      // An annotation without a subtype adds an empty string, so it still counts towards the
      // length of the list.
      subtypes.push_back(value.value("/Subtype", std::string()));
    }
  }
  return subtypes;
}

// The table fixes how a preset word is read: letter case does not matter, no preset means low, and
// an empty, unknown or space-padded word means medium. So " high" gives the medium settings, and
// no word is refused.
TEST(PdfCompressOptions, PresetPicksGhostscriptSettings) {
  struct Case {
    const char* name;
    std::optional<std::string> preset;
    const char* expected_setting;
    const char* expected_color;
    const char* expected_mono;
    const char* expected_jpeg;
  };
  constexpr const char* kLowJpeg =
      "<< /QFactor 0.9 /Blend 1 /ColorTransform 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >>";
  constexpr const char* kMediumJpeg =
      "<< /QFactor 0.76 /Blend 1 /ColorTransform 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >>";
  constexpr const char* kHighJpeg =
      "<< /QFactor 0.4 /Blend 1 /ColorTransform 1 /HSamples [1 1 1 1] /VSamples [1 1 1 1] >>";
  const Case cases[] = {
      {.name = "absent", .preset = std::nullopt, .expected_setting = "-dPDFSETTINGS=/screen",
       .expected_color = "-dColorImageResolution=72", .expected_mono = "-dMonoImageResolution=144",
       .expected_jpeg = kLowJpeg},
      {.name = "Low", .preset = "Low", .expected_setting = "-dPDFSETTINGS=/screen",
       .expected_color = "-dColorImageResolution=72", .expected_mono = "-dMonoImageResolution=144",
       .expected_jpeg = kLowJpeg},
      {.name = "empty", .preset = "", .expected_setting = "-dPDFSETTINGS=/ebook",
       .expected_color = "-dColorImageResolution=110", .expected_mono = "-dMonoImageResolution=220",
       .expected_jpeg = kMediumJpeg},
      {.name = "unknown word", .preset = "balanced", .expected_setting = "-dPDFSETTINGS=/ebook",
       .expected_color = "-dColorImageResolution=110", .expected_mono = "-dMonoImageResolution=220",
       .expected_jpeg = kMediumJpeg},
      {.name = "HIGH", .preset = "HIGH", .expected_setting = "-dPDFSETTINGS=/printer",
       .expected_color = "-dColorImageResolution=150", .expected_mono = "-dMonoImageResolution=300",
       .expected_jpeg = kHighJpeg},
      {.name = "leading space is not trimmed", .preset = " high",
       .expected_setting = "-dPDFSETTINGS=/ebook", .expected_color = "-dColorImageResolution=110",
       .expected_mono = "-dMonoImageResolution=220", .expected_jpeg = kMediumJpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = compress_request({"a.pdf"});
    request.preset = c.preset;
    const auto args = ghostscript_compress_args(read_options(request).level, "in.pdf", "out.pdf");
    // The checks below read fixed positions in the list, so a wrong length must stop the test
    // before them. An argument added to the pass moves these positions and has to be followed
    // here.
    ASSERT_EQ(args.size(), 23U);
    EXPECT_EQ(args[2], c.expected_setting);
    EXPECT_EQ(args[11], c.expected_color);
    // The grey resolution is expected to equal the colour one, so its text is made from it: from
    // position 2, the five letters of Color give way to Gray, and "-dColorImageResolution=72"
    // becomes "-dGrayImageResolution=72".
    EXPECT_EQ(args[12], std::string(c.expected_color).replace(2, 5, "Gray"));
    EXPECT_EQ(args[13], c.expected_mono);
    // One string carries the JPEG settings for colour and grey pictures alike. Low and medium
    // halve the colour detail in both directions and differ in QFactor, while high keeps full
    // colour detail.
    EXPECT_EQ(args[20], std::string("<< /ColorImageDict ") + c.expected_jpeg + " /GrayImageDict " +
                            c.expected_jpeg + " >> setdistillerparams");
  }
}

// An empty selection is turned down while the options are read, before a plan exists. A folder
// that holds no PDF is another case: its options read well and plan_pdf_compress refuses it with
// words of its own.
TEST(PdfCompressOptions, NoInputsIsRefusedFirst) {
  auto options = read_pdf_compress_options(compress_request({}));
  ASSERT_FALSE(options.ok());
  EXPECT_EQ(options.error(), "Choose at least one PDF or folder.");
}

TEST(PdfCompressArgs, HelperArgumentListsAreLiteral) {
  // An output name that starts with a dash gets "./" before it, since pdfcpu would otherwise take
  // it for an option. A name without a dash stays as it is, and the info call further down treats
  // its input the same way.
  EXPECT_EQ(pdfcpu_optimize_args("in.pdf", "-out.pdf"),
            (std::vector<std::string>{"optimize", "in.pdf", "./-out.pdf"}));
  EXPECT_EQ(qpdf_structure_args("/w/pre-pdfcpu.pdf", "/w/pre-qpdf.pdf"),
            (std::vector<std::string>{"--warning-exit-0", "--object-streams=generate",
                                      "--compress-streams=y", "--recompress-flate",
                                      "--compression-level=9", "/w/pre-pdfcpu.pdf",
                                      "/w/pre-qpdf.pdf"}));
  // The path appears twice in two spellings. The read permission that -dSAFER calls for takes it
  // plainly, while inside the PostScript string its parentheses need backslashes, or they would
  // count as part of the string's own brackets.
  EXPECT_EQ(ghostscript_page_count_args("/d/a (1).pdf"),
            (std::vector<std::string>{"-q", "-dNODISPLAY", "-dSAFER", "-dNOPAUSE", "-dBATCH",
                                      "--permit-file-read=/d/a (1).pdf", "-c",
                                      "(/d/a \\(1\\).pdf) (r) file runpdfbegin pdfpagecount = quit"}));
  EXPECT_EQ(pdfcpu_info_args("-in.pdf"), (std::vector<std::string>{"info", "./-in.pdf"}));
  // The second try's list is the ordinary one with a single argument put in at position 3, right
  // after the preset's settings. Building the expectation that way ties the two lists together: a
  // change to the ordinary pass must reach the colour-keeping one.
  std::vector<std::string> keeping = ghostscript_compress_args(PdfCompressionLevel::low, "a", "b");
  keeping.insert(keeping.begin() + 3, "-dColorConversionStrategy=/LeaveColorUnchanged");
  EXPECT_EQ(ghostscript_colour_keeping_args(PdfCompressionLevel::low, "a", "b"), keeping);
  // Ghostscript reads a percent sign in its output name as the start of a page-number pattern, so
  // "/d/50%/w" is doubled to "/d/50%%/w" there. The input path at the end is no pattern and keeps
  // its single sign.
  EXPECT_EQ(ghostscript_compress_args(PdfCompressionLevel::medium, "/d/50%/w/pre-qpdf.pdf",
                                      "/d/50%/w/ghostscript.pdf"),
            (std::vector<std::string>{
                "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4", "-dPDFSETTINGS=/ebook",
                "-dNOPAUSE", "-dBATCH", "-dDownsampleColorImages=true",
                "-dDownsampleGrayImages=true", "-dDownsampleMonoImages=true",
                "-dColorImageDownsampleType=/Bicubic", "-dGrayImageDownsampleType=/Bicubic",
                "-dMonoImageDownsampleType=/Subsample", "-dColorImageResolution=110",
                "-dGrayImageResolution=110", "-dMonoImageResolution=220",
                "-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false",
                "-dColorImageFilter=/DCTEncode", "-dGrayImageFilter=/DCTEncode",
                "-sOutputFile=/d/50%%/w/ghostscript.pdf", "-c",
                "<< /ColorImageDict << /QFactor 0.76 /Blend 1 /ColorTransform 1 /HSamples [2 1 1 2] "
                "/VSamples [2 1 1 2] >> /GrayImageDict << /QFactor 0.76 /Blend 1 /ColorTransform 1 "
                "/HSamples [2 1 1 2] /VSamples [2 1 1 2] >> >> setdistillerparams",
                "-f", "/d/50%/w/pre-qpdf.pdf"}));
}

TEST(PdfCompressProgress, SharesTheRangeBetweenFiles) {
  struct Case {
    const char* name;
    std::size_t index;
    std::size_t total;
    float stage;
    float expected_progress;
    float expected_file_progress;
  };
  // The expected numbers follow 0.2 + 0.7 x (index + stage) / total. For the last of four files at
  // stage 0.95 that is 0.2 + 0.7 x 3.95 / 4 = 0.89125. A stage of 1.5 counts as 1 for the job,
  // giving 0.9, and as 0.98 for the file's own bar.
  const Case cases[] = {
      {.name = "first of four starts", .index = 0, .total = 4, .stage = 0.05F,
       .expected_progress = 0.20875F, .expected_file_progress = 0.05F},
      {.name = "first of four after last pass", .index = 0, .total = 4, .stage = 0.95F,
       .expected_progress = 0.36625F, .expected_file_progress = 0.95F},
      {.name = "last of four after last pass", .index = 3, .total = 4, .stage = 0.95F,
       .expected_progress = 0.89125F, .expected_file_progress = 0.95F},
      {.name = "single file, stage above one", .index = 0, .total = 1, .stage = 1.5F,
       .expected_progress = 0.9F, .expected_file_progress = 0.98F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The saved bytes start at -5 on purpose: a job whose files have grown so far must report 0,
    // not a negative saving.
    const auto update = compress_progress(
        {.index = c.index, .total = c.total, .display_name = "a.pdf", .bytes_saved = -5}, c.stage);
    EXPECT_FLOAT_EQ(update.progress, c.expected_progress);
    EXPECT_FLOAT_EQ(update.current_file_progress.value(), c.expected_file_progress);
    EXPECT_EQ(update.message, "");
    EXPECT_EQ(update.completed_files, c.index);
    EXPECT_EQ(update.bytes_saved, 0);
  }
}

// Ghostscript's "Page N" lines move a file between the reports around its pass, never to the
// next report's value.
TEST(PdfCompressProgress, GhostscriptPagesMoveTheStageBelowTheNextReport) {
  struct LineCase {
    const char* line;
    std::optional<std::int64_t> expected;
  };
  // A line counts when it is "Page " and a number from its first character to its last, so the
  // summary line, a leading space or words after the number give nothing. Eleven digits are
  // refused as well, although they would fit the 64-bit result.
  const LineCase lines[] = {
      {.line = "Page 1", .expected = 1},
      {.line = "Page 12", .expected = 12},
      {.line = "Processing pages 1 through 12.", .expected = std::nullopt},
      {.line = "Page ", .expected = std::nullopt},
      {.line = "Page 3 of 9", .expected = std::nullopt},
      {.line = " Page 3", .expected = std::nullopt},
      {.line = "Page 12345678901", .expected = std::nullopt},
  };
  for (const LineCase& c : lines) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ghostscript_page_begun(c.line), c.expected);
  }
  struct StageCase {
    const char* name;
    std::int64_t page;
    std::int64_t pages;
    float expected;
  };
  // A page that has begun means the ones before it are done, so the stage is 0.4 + 0.2 x (page -
  // 1) / pages. Page 3 of 4 gives 0.5 and page 4 gives 0.55. A page past the count is held at the
  // last one, and a count of 0 leaves the stage at its start rather than dividing by it.
  const StageCase stages[] = {
      {.name = "first page begun", .page = 1, .pages = 4, .expected = 0.4F},
      {.name = "two of four done", .page = 3, .pages = 4, .expected = 0.5F},
      {.name = "last page begun", .page = 4, .pages = 4, .expected = 0.55F},
      {.name = "more pages than counted", .page = 9, .pages = 4, .expected = 0.55F},
      {.name = "no page count", .page = 5, .pages = 0, .expected = 0.4F},
  };
  for (const StageCase& c : stages) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(ghostscript_page_stage(c.page, c.pages, 0.4F, 0.6F), c.expected);
  }
  // One page of one: nothing is done until the pass ends, and the stage stays below it.
  EXPECT_LT(ghostscript_page_stage(2, 1, 0.4F, 0.6F), 0.6F);

  // The throttle is given this variable as its clock, by reference, so the test moves time itself
  // and needs no sleeping.
  std::chrono::steady_clock::time_point now{};
  ProgressThrottle throttle(std::chrono::milliseconds(250), [&] { return now; });
  std::vector<bool> due;
  // The calls fall at 0, 100, 200, 249, 250 and 550 ms. The first is due at once, the next three
  // are within 250 ms of it, the one at exactly 250 is due, and the last comes 300 ms after that.
  // Calls turned down do not restart the wait.
  for (const int step_ms : {0, 100, 100, 49, 1, 300}) {
    now += std::chrono::milliseconds(step_ms);
    due.push_back(throttle.is_due());
  }
  EXPECT_EQ(due, (std::vector<bool>{true, false, false, false, true, true}));
}

TEST(PdfCompressPasses, InfoAnswerIsReadWhole) {
  // The numbers differ from one field to the next, so two fields swapped by the parser would show.
  // The key "signed" lands in signed_fields, apart from "signatures".
  const auto facts = parse_pdf_facts(
      R"({"pages":3,"encrypted":true,"permissions":-44,"form_fields":2,"signatures":1,)"
      R"("annotations":4,"attachments":5,"bookmarks":6,"warnings":7,"errors":8,"signed":9,)"
      R"("unpacks_too_far":true})");
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->pages, 3);
  EXPECT_TRUE(facts->encrypted);
  EXPECT_EQ(facts->permissions, -44);
  EXPECT_EQ(facts->bookmarks, 6);
  EXPECT_EQ(facts->errors, 8);
  EXPECT_EQ(facts->signed_fields, 9);
  EXPECT_TRUE(facts->unpacks_too_far);
  // Text that is no JSON, a list, and an object with keys missing are all refused. The last answer
  // lacks nothing but "unpacks_too_far": a helper that leaves it out must not be read as saying
  // the file is harmless.
  for (const char* answer :
       {"", "[]", R"({"pages":1})", "pdfcpu: cannot read",
        R"({"pages":3,"encrypted":false,"permissions":0,"form_fields":0,"signatures":0,)"
        R"("annotations":0,"attachments":0,"bookmarks":0,"warnings":0,"errors":0,"signed":0})"}) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(parse_pdf_facts(answer).has_value());
  }
}

// What a written file lost against the file its pass read, and the results line's words.
TEST(PdfCompressPasses, LossesOfAWrittenFile) {
  const PdfFacts read{.pages = 3, .form_fields = 2, .annotations = 1, .bookmarks = 17,
                      .warnings = 2, .errors = 0};
  struct Case {
    const char* name;
    PdfFacts written;
    std::vector<PassLoss> expected;
    const char* expected_note;
  };
  // Each case starts from the facts in `read` and alters what its name says. Warnings may fall
  // from 2 to 0 without a loss, but rising to 3 is one. Trading both warnings for one error is a
  // loss too, although the sum falls from 2 to 1: the two counts are judged apart.
  const Case cases[] = {
      {.name = "everything kept, warnings repaired",
       .written = {.pages = 3, .form_fields = 2, .annotations = 1, .bookmarks = 17},
       .expected = {}, .expected_note = ""},
      {.name = "a page lost",
       .written = {.pages = 1, .form_fields = 2, .annotations = 1, .bookmarks = 17},
       .expected = {PassLoss::pages}, .expected_note = "Compressed less to keep all its pages."},
      {.name = "more warnings",
       .written = {.pages = 3, .form_fields = 2, .annotations = 1, .bookmarks = 17, .warnings = 3},
       .expected = {PassLoss::soundness}, .expected_note = "Compressed less to keep it readable."},
      {.name = "an error for fewer warnings",
       .written = {.pages = 3, .form_fields = 2, .annotations = 1, .bookmarks = 17, .errors = 1},
       .expected = {PassLoss::soundness}, .expected_note = "Compressed less to keep it readable."},
      {.name = "fields flattened and bookmarks cut",
       .written = {.pages = 3, .annotations = 1, .bookmarks = 11},
       .expected = {PassLoss::form_fields, PassLoss::bookmarks},
       .expected_note = "Compressed less to keep its form fields and its bookmarks."},
      {.name = "protection added",
       .written = {.pages = 3, .encrypted = true, .form_fields = 2, .annotations = 1,
                   .bookmarks = 17},
       .expected = {PassLoss::protection},
       .expected_note = "Compressed less to keep its password protection."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PassLoss> losses = pass_losses(read, c.written);
    EXPECT_EQ(losses, c.expected);
    EXPECT_EQ(kept_note(losses), c.expected_note);
  }
  // Both files are encrypted, so the flag alone would show no difference; a change in the
  // permission number is enough to count as lost protection.
  const PdfFacts restricted{.pages = 1, .encrypted = true, .permissions = -4};
  EXPECT_EQ(pass_losses(restricted, {.pages = 1, .encrypted = true, .permissions = -3}),
            std::vector<PassLoss>{PassLoss::protection});
  // These losses are foretold from the input, before Ghostscript runs. `read` also has an
  // annotation and 17 bookmarks, yet just its form fields are named: comments and bookmarks do not
  // rule the pass out beforehand and are compared afterwards by pass_losses.
  EXPECT_EQ(ghostscript_losses(read), std::vector<PassLoss>{PassLoss::form_fields});
  // The one form field here is the signature's own, so it is reported as a signature and not a
  // second time as a form field. The order of the list is the order in which the note names them.
  EXPECT_EQ(ghostscript_losses({.pages = 1, .encrypted = true, .form_fields = 1, .signatures = 1,
                                .attachments = 9}),
            (std::vector<PassLoss>{PassLoss::protection, PassLoss::signatures,
                                   PassLoss::attachments}));
  EXPECT_EQ(kept_note({PassLoss::protection, PassLoss::signatures, PassLoss::attachments}),
            "Compressed less to keep its password protection, its signatures and its "
            "attachments.");
}

TEST(PdfCompressPasses, PageOneLooksChangedBeyondSmallDifferences) {
  const auto page = [](int width, int height, char grey) {
    return GreyPage{width, height, std::string(static_cast<std::size_t>(width * height), grey)};
  };
  const GreyPage white = page(100, 100, '\xFF');
  // The dot is 4 x 4 black pixels in the top left corner. It blackens one block entirely, so it
  // shows that a strong change in one small place is not enough to call the page changed.
  GreyPage dot = white;  // one block of 625
  for (int y = 0; y < 4; ++y) {
    dot.pixels.replace(static_cast<std::size_t>(y * 100), 4, 4, '\0');
  }
  GreyPage shifted_edge = white;  // a dark half one pixel further
  // The edge darkens columns 0 to 49 and the shifted one columns 0 to 50. Column 50 alone differs,
  // in each row, which is the kind of difference that smoothing of edges makes between two
  // renderings of one page.
  GreyPage edge = white;
  for (int y = 0; y < 100; ++y) {
    edge.pixels.replace(static_cast<std::size_t>(y * 100), 50, 50, '\0');
    shifted_edge.pixels.replace(static_cast<std::size_t>(y * 100), 51, 51, '\0');
  }
  GreyPage line_of_text = white;  // two rows of blocks
  // 800 pixels are 8 full rows, or 50 of the 625 blocks: 8 percent of the page, against 0.16
  // percent for the dot. The limit between noise and change lies somewhere between these two.
  line_of_text.pixels.replace(0, 800, 800, '\0');
  EXPECT_FALSE(looks_changed(white, white));
  EXPECT_FALSE(looks_changed(white, page(100, 100, '\xE8')));  // a shade greyer
  EXPECT_FALSE(looks_changed(white, dot));
  EXPECT_FALSE(looks_changed(edge, shifted_edge));
  EXPECT_FALSE(looks_changed(white, page(102, 99, '\xFF')));  // rounding of the size
  EXPECT_TRUE(looks_changed(white, line_of_text));
  EXPECT_TRUE(looks_changed(white, page(100, 100, '\0')));
  // Here the page stays white but is 40 pixels taller. The size is judged by itself, with room for
  // the pixel or two that rounding gives.
  EXPECT_TRUE(looks_changed(white, page(100, 140, '\xFF')));

  // The header may carry a comment line, which is skipped, and exactly one white-space character
  // parts it from the pixels.
  const auto parsed = parse_grey_page("P5\n# a comment\n2 1\n255\n\x01\x02");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->width, 2);
  EXPECT_EQ(parsed->pixels, "\x01\x02");
  // Refused in turn: a colour picture, one pixel where the header promises two, samples of two
  // bytes each, and a header that ends before the size. Accepting a short one would let later
  // comparisons read past the pixels.
  for (const char* bytes : {"P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06", "P5\n2 1\n255\n\x01",
                            "P5\n2 1\n65535\n\x01\x02\x03\x04", "P5\n"}) {
    EXPECT_FALSE(parse_grey_page(bytes).has_value());
  }
}

TEST(PdfCompressPlan, OutputNamesByDestination) {
  TempDir temp;
  const fs::path docs = temp / "docs";
  touch_pdf(docs / "b.pdf");
  touch_pdf(docs / "a.pdf");
  touch_pdf(docs / "Scan.PDF");
  touch_pdf(docs / "sub" / "x.pdf");
  touch_pdf(docs / "report.pdf");
  touch_pdf(docs / "report-compressed.pdf");
  fs::create_directories(temp / "empty");
  // The link gives the same folder a second name, for the case where comparing paths as text would
  // miss that the output is the input.
  fs::create_directory_symlink(docs, temp / "docs-link");

  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> options;
    std::optional<fs::path> output_dir;
    std::vector<std::string> expected_outputs;  // relative to temp; a regex when it has "\\d"
    std::string expected_error;
    std::string expected_root;
  };
  // The time stamp comes from the clock, so the test can fix its shape of 14 digits but not its
  // value.
  const std::string t = "\\d{14}";
  // Names sort by character code, so "Scan" comes before "a". A suffix is added beside the input
  // but not in a chosen folder, where the file keeps its own name; that is why choosing the
  // input's folder, through a link or with "..", would write a.pdf over itself and must be refused
  // even though the paths are spelled differently.
  const Case cases[] = {
      {.name = "sorted, suffix keeps the extension's case",
       .inputs = {docs / "Scan.PDF", docs / "b.pdf", docs / "a.pdf"},
       .expected_outputs = {"docs/Scan-compressed.PDF", "docs/a-compressed.pdf",
                            "docs/b-compressed.pdf"},
       .expected_root = "docs"},
      {.name = "existing output gets the marker and time stamp",
       .inputs = {docs / "report.pdf"},
       .expected_outputs = {"docs/report-compressed-cvnl-" + t + "\\.pdf"},
       .expected_root = "docs"},
      {.name = "overwrite replaces the existing output",
       .inputs = {docs / "report.pdf"},
       .options = {{"conflict_mode", "overwrite"}},
       .expected_outputs = {"docs/report-compressed.pdf"},
       .expected_root = "docs"},
      {.name = "empty suffix would overwrite the input",
       .inputs = {docs / "a.pdf"},
       .options = {{"destination_suffix", ""}},
       .expected_error = "Output path '" + (docs / "a.pdf").string() +
                         "' would overwrite the input. Use a suffix or another output mode."},
      {.name = "output folder needs a folder",
       .inputs = {docs / "a.pdf"},
       .options = {{"destination_mode", "output_directory"}},
       .expected_error = "Choose a folder for the compressed files."},
      {.name = "output folder that is the input's folder through a link",
       .inputs = {docs / "a.pdf"},
       .options = {{"destination_mode", "Directory"}},
       .output_dir = temp / "docs-link",
       .expected_error = "Output path '" + (temp / "docs-link" / "a.pdf").string() +
                         "' would overwrite the input. Use a suffix or another output mode."},
      {.name = "output folder spelled with ..",
       .inputs = {docs / "a.pdf"},
       .options = {{"destination_mode", "output_directory"}},
       .output_dir = docs / ".." / "docs",
       .expected_error = "Output path '" + (docs / ".." / "docs" / "a.pdf").string() +
                         "' would overwrite the input. Use a suffix or another output mode."},
      {.name = "new folder repeats sub-folders",
       .inputs = {docs / "sub"},
       .options = {{"destination_mode", "new_folder"}},
       .expected_outputs = {"docs/sub/compressed/x.pdf"},
       .expected_root = "docs/sub/compressed"},
      {.name = "folder without PDFs",
       .inputs = {temp / "empty"},
       .expected_error = "No PDF files were found in the selected items."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = compress_request(c.inputs, c.options);
    request.output_dir = c.output_dir;
    const PdfCompressOptions options = read_options(request);
    auto plan = plan_pdf_compress(options);
    // The options have been read without complaint by now, so the refusal has to come from the
    // plan. Its text names the output as the user spelled it, link or ".." included.
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(plan.ok()) << plan.error();
    ASSERT_EQ(plan->outputs.size(), c.expected_outputs.size());
    testing::expect_relative_paths_match(plan->outputs, temp.path(), c.expected_outputs);
    EXPECT_EQ(pdf_compress_output_root(options, *plan), (temp / c.expected_root).string());
  }
}

// Overwriting is for files that were there before the job: two inputs that would land on one
// output still get two names.
TEST(PdfCompressPlan, OverwriteKeepsOneJobsOutputsApart) {
  TempDir temp;
  touch_pdf(temp / "one" / "x.pdf");
  touch_pdf(temp / "two" / "x.pdf");
  touch_pdf(temp / "out" / "x.pdf");
  jobs::JobRequest request =
      compress_request({temp / "one" / "x.pdf", temp / "two" / "x.pdf"},
                       {{"destination_mode", "output_directory"}, {"conflict_mode", "overwrite"}});
  request.output_dir = temp / "out";
  auto plan = plan_pdf_compress(read_options(request));
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->outputs.size(), 2U);
  // The first input takes over the x.pdf that was there before the job. The second finds that name
  // claimed and falls back to the marker and time stamp, despite the overwrite mode; otherwise its
  // result would replace the first one's.
  EXPECT_EQ(plan->outputs[0], temp / "out" / "x.pdf");
  EXPECT_TRUE(std::regex_match(plan->outputs[1].filename().string(),
                               std::regex("x-cvnl-\\d{14}\\.pdf")))
      << plan->outputs[1];
}

class PdfCompressRun : public ::testing::Test {
 protected:
  // Members are set up in the order they are declared, and docs_ is built from temp_, so temp_ has
  // to stay first. It also goes last, removing the folder once the test is over.
  TempDir temp_;
  fs::path docs_ = temp_ / "docs";

  void SetUp() override { fs::create_directories(docs_); }

  // The options are read from a request, as for a user's job, and given straight to
  // run_pdf_compress without the job runner. No destination is set, so results land beside their
  // inputs with "-compressed" in their names.
  jobs::RunResult run(std::vector<fs::path> inputs, const jobs::JobContext& context = {},
                      std::optional<std::string> preset = "medium") {
    jobs::JobRequest request = compress_request(std::move(inputs));
    request.preset = std::move(preset);
    return run_pdf_compress(read_options(request), context);
  }
};

TEST_F(PdfCompressRun, ShrinksLargeCopiesOptimalAndSkipsDamaged) {
  testing::write_picture_pdf(docs_ / "big.pdf");
  testing::write_minimal_pdf(docs_ / "optimal.pdf");
  testing::write_broken_pdf(docs_ / "broken.pdf");
  testing::write_text_pdf(docs_ / "pages.pdf", 3);
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;
  context.progress = [&](const jobs::JobProgress& update) { updates.push_back(update); };

  const jobs::RunResult result = run({docs_}, context);

  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "PDF compression finished.");
  EXPECT_EQ(result.summary, "Make 4 PDF input(s) smaller with the medium preset.");
  // The lists run in sorted order and leave the damaged file out, so the numbers in
  // file_bytes_before and file_bytes_after belong to these names: index 1 is optimal.pdf, although
  // broken.pdf is the second file found. files_discovered still counts all four.
  EXPECT_EQ(result.file_names, (std::vector<std::string>{"big-compressed.pdf",
                                                         "optimal-compressed.pdf",
                                                         "pages-compressed.pdf"}));
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"broken.pdf"}));
  EXPECT_EQ(result.output_count, 3);
  EXPECT_EQ(result.files_discovered, 4);
  EXPECT_EQ(result.output_root, docs_.string());

  const auto big_before = static_cast<std::int64_t>(fs::file_size(docs_ / "big.pdf"));
  const auto big_after = static_cast<std::int64_t>(fs::file_size(docs_ / "big-compressed.pdf"));
  EXPECT_LT(big_after, big_before / 4);
  EXPECT_EQ(result.file_bytes_before[0], big_before);
  EXPECT_EQ(result.file_bytes_after[0], big_after);
  EXPECT_EQ(testing::qpdf_page_count(docs_ / "big-compressed.pdf"), 1);

  // The optimal file grows in every pass, so its output is the input itself.
  EXPECT_EQ(testing::read_file(docs_ / "optimal-compressed.pdf"),
            testing::read_file(docs_ / "optimal.pdf"));
  EXPECT_EQ(result.file_bytes_before[1], result.file_bytes_after[1]);
  EXPECT_EQ(testing::qpdf_page_count(docs_ / "pages-compressed.pdf"), 3);

  EXPECT_FALSE(fs::exists(docs_ / "broken-compressed.pdf"));
  EXPECT_TRUE(work_folders_below(temp_.path()).empty());
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.front().message, "Getting your document task ready.");
  EXPECT_FLOAT_EQ(updates.front().progress, 0.05F);
  EXPECT_EQ(updates.front().total_files, 4U);
  EXPECT_EQ(updates.back().completed_files, 3U);
  EXPECT_GT(updates.back().bytes_saved.value(), 0);
}

// Pages of photographs: the smaller the level, the smaller the file, pictures stored as JPEG,
// and no level gives more than the input.
TEST_F(PdfCompressRun, PhotoPagesShrinkLevelByLevel) {
  const fs::path photos = docs_ / "photos.pdf";
  // The fixture reports whether it could be made; going on without it would fail further down for
  // an unrelated reason.
  ASSERT_TRUE(testing::write_photo_pdf(photos));
  const auto input_bytes = static_cast<std::int64_t>(fs::file_size(photos));
  std::map<std::string, std::int64_t> bytes;
  for (const char* preset : {"low", "medium", "high"}) {
    SCOPED_TRACE(preset);
    const jobs::RunResult result = run({photos}, {}, preset);
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path output = docs_ / "photos-compressed.pdf";
    bytes[preset] = static_cast<std::int64_t>(fs::file_size(output));
    EXPECT_EQ(result.file_bytes_after, (std::vector<std::int64_t>{bytes[preset]}));
    EXPECT_LE(bytes[preset], input_bytes);
    EXPECT_EQ(testing::qpdf_page_count(output), 2);
    const std::vector<std::string> encodings = testing::picture_encodings(output);
    // Two pages with two pictures each: four entries, and each must be JPEG at each level, as the
    // forced picture filter asks.
    EXPECT_EQ(encodings, std::vector<std::string>(4, "jpeg"));
    // The next level writes to the same name. Were this file still there, its result would get the
    // marker and time stamp, and the checks would read the old level's file.
    fs::remove(output);
  }
  // Neighbouring levels may tie, since a level that gains nothing keeps a smaller file from
  // another pass; low must still end below a quarter of the input.
  EXPECT_LE(bytes["low"], bytes["medium"]);
  EXPECT_LE(bytes["medium"], bytes["high"]);
  EXPECT_LT(bytes["low"], input_bytes / 4);
}

// A pass that makes the file larger is passed over: here Ghostscript embeds a font in a text
// document, so the best-quality result is no larger than qpdf's recompression of the input.
TEST_F(PdfCompressRun, PassThatGrowsTheFileIsPassedOver) {
  const fs::path letter = docs_ / "letter.pdf";
  testing::write_text_pdf(letter, 40);
  const fs::path recompressed = temp_ / "recompressed.pdf";
  std::string command = "qpdf";
  // The yardstick is made with the very arguments of the tool's own qpdf pass, so it follows any
  // change to them and the comparison stays fair.
  for (const std::string& arg : qpdf_structure_args(letter, recompressed)) {
    command += " '" + arg + "'";
  }
  ASSERT_EQ(testing::run_shell(command + " 2>&1").exit_code, 0);

  const jobs::RunResult result = run({letter}, {}, "high");
  ASSERT_TRUE(result.ok) << result.message;
  const auto output_bytes = fs::file_size(docs_ / "letter-compressed.pdf");
  EXPECT_LE(output_bytes, fs::file_size(recompressed));
  EXPECT_EQ(testing::qpdf_page_count(docs_ / "letter-compressed.pdf"), 40);
}

// qpdf never runs twice on one file nor on its own output: when the passes before the second
// qpdf pass were passed over, it would read what the first one read or wrote, so it is left
// out. Every other pass runs.
TEST_F(PdfCompressRun, QpdfNeverRunsAgainOnWhatItReadOrWrote) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    const char* preset;
    const char* qpdf_reads;  // the files qpdf read, one a line
  };
  // In the first case pdfcpu's copy is smaller, so qpdf reads it; Ghostscript's is larger and
  // dropped, which leaves the second qpdf pass nothing new. In the second case pdfcpu's copy is
  // dropped too, so qpdf reads the input itself, once. In the third Ghostscript's copy wins and
  // qpdf reads that as well.
  const Case cases[] = {
      {.name = "text that Ghostscript makes larger",
       .write = [](const fs::path& path) { testing::write_text_pdf(path, 40); },
       .preset = "high",
       .qpdf_reads = "pre-pdfcpu.pdf\n"},
      {.name = "a file every pass makes larger",
       .write = [](const fs::path& path) { testing::write_minimal_pdf(path); },
       .preset = "medium",
       .qpdf_reads = "in.pdf\n"},
      {.name = "photos that Ghostscript makes smaller",
       .write = [](const fs::path& path) { ASSERT_TRUE(testing::write_photo_pdf(path)); },
       .preset = "medium",
       .qpdf_reads = "pre-pdfcpu.pdf\nghostscript.pdf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = docs_ / "in.pdf";
    c.write(input);
    const fs::path reads = temp_ / "qpdf-reads.txt";
    // The script appends to this file, so the lines of the case before must go first.
    fs::remove(reads);
    testing::FakeHelpers wrapped;
    wrapped.add_script("qpdf", "printf '%s\\n' \"${6##*/}\" >> '" + reads.string() +
                                   "'\nexec qpdf \"$@\"\n");
    std::vector<float> stages;
    jobs::JobContext context;
    context.progress = [&](const jobs::JobProgress& update) {
      if (update.current_file_progress) {
        stages.push_back(*update.current_file_progress);
      }
    };

    const jobs::RunResult result = run({input}, context, c.preset);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(testing::read_file(reads), c.qpdf_reads);
    // Ghostscript's page reports aside.
    std::erase_if(stages, [](float stage) { return stage > 0.4F && stage < 0.6F; });
    // The six reports come in each case, also where the second qpdf pass is left out, so the bar
    // does not depend on which passes were worth running.
    EXPECT_EQ(stages, (std::vector<float>{0.05F, 0.2F, 0.4F, 0.6F, 0.8F, 0.95F}));
    EXPECT_LE(fs::file_size(docs_ / "in-compressed.pdf"), fs::file_size(input));
    // The count is optional, and an empty one compares as less than any number, so a file qpdf
    // cannot read fails here as well.
    EXPECT_GT(testing::qpdf_page_count(docs_ / "in-compressed.pdf"), 0);
    EXPECT_TRUE(work_folders_below(temp_.path()).empty());
    fs::remove(docs_ / "in-compressed.pdf");
  }
}

TEST_F(PdfCompressRun, OverwritingALinkReplacesTheFileItPointsAt) {
  testing::write_text_pdf(docs_ / "a.pdf", 2);
  testing::write_file(temp_ / "elsewhere" / "kept.pdf", "old bytes");
  // The target is relative to the folder of the link, not to the working folder. Written as it is,
  // it leads from docs_ to the file next door.
  fs::create_symlink("../elsewhere/kept.pdf", docs_ / "a-compressed.pdf");
  jobs::JobRequest request = compress_request({docs_ / "a.pdf"}, {{"conflict_mode", "overwrite"}});
  const jobs::RunResult result = run_pdf_compress(read_options(request), {});
  ASSERT_TRUE(result.ok) << result.message;
  // Three things must hold together: the link is still a link, the file behind it has the new
  // pages, and its folder has no helper file left from the replacement. Renaming the result over
  // the link itself would break the first two.
  EXPECT_TRUE(fs::is_symlink(docs_ / "a-compressed.pdf"));
  EXPECT_EQ(testing::qpdf_page_count(temp_ / "elsewhere" / "kept.pdf"), 2);
  EXPECT_EQ(testing::file_names_in(temp_ / "elsewhere"), (std::vector<std::string>{"kept.pdf"}));
  EXPECT_TRUE(work_folders_below(temp_.path()).empty());

  // A link to nothing fails the file; the link is left as it was.
  fs::remove(temp_ / "elsewhere" / "kept.pdf");
  // The same request runs again with the target gone. The job must neither create the missing file
  // nor replace the link by a plain one.
  const jobs::RunResult dangling = run_pdf_compress(read_options(request), {});
  EXPECT_FALSE(dangling.ok);
  EXPECT_TRUE(fs::is_symlink(docs_ / "a-compressed.pdf"));
  EXPECT_FALSE(fs::exists(temp_ / "elsewhere" / "kept.pdf"));
}

// Each skipped file is named with the reason it could not be compressed.
TEST_F(PdfCompressRun, SkippedFilesSayWhy) {
  // Five files, four ways to fail. notes.pdf has the right ending but other content, and empty.pdf
  // is well formed with no page in its tree, so neither the name nor the structure alone decides.
  // Names and reasons line up by position.
  testing::write_text_pdf(docs_ / "a.pdf", 1);
  testing::write_broken_pdf(docs_ / "broken.pdf");
  ASSERT_TRUE(testing::write_locked_pdf(docs_ / "a.pdf", docs_ / "locked.pdf", "pw"));
  testing::write_file(docs_ / "notes.pdf", "plain words\n");
  testing::write_file(docs_ / "empty.pdf",
                      compress_pdf_text({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [] /Count 0 >>"}));
  const jobs::RunResult result = run({docs_});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"a-compressed.pdf"});
  EXPECT_EQ(result.skipped_file_names,
            (std::vector<std::string>{"broken.pdf", "empty.pdf", "locked.pdf", "notes.pdf"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"This PDF is damaged: its table of contents cannot be found.",
                                      "This PDF has no pages.",
                                      "This PDF is protected by a password. Unlock it first with Lock or unlock PDFs.",
                                      "This file is not a PDF."}));
  EXPECT_FALSE(fs::exists(docs_ / "empty-compressed.pdf"));
}

// A damaged file that qpdf reads with warnings (its cross-reference table is lost), or that
// only Ghostscript repairs (qpdf finds no trailer), is worked: its smaller copy checks clean
// with its page.
TEST_F(PdfCompressRun, DamagedFilesThatAHelperReadsAreWorked) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  // The first swap keeps the length, so the objects stay where they were and just the keyword is
  // lost. The second runs the trailer keyword into the text after it, so that it no longer stands
  // alone on its line.
  const Case cases[] = {
      {.name = "cross-reference table lost", .from = "startxref", .to = "startxrex"},
      {.name = "trailer only Ghostscript finds", .from = "trailer\n", .to = "trailer 3 "},
  };
  testing::write_picture_pdf(temp_ / "picture.pdf", 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = testing::read_file(temp_ / "picture.pdf");
    // If the fixture stopped containing the searched text, find would give npos and replace would
    // throw, so the case cannot quietly run on an undamaged file.
    damaged.replace(damaged.find(c.from), std::string(c.from).size(), c.to);
    testing::write_file(docs_ / "damaged.pdf", damaged);
    const jobs::RunResult result = run({docs_ / "damaged.pdf"}, {}, "low");
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path output = docs_ / "damaged-compressed.pdf";
    EXPECT_EQ(testing::qpdf_page_count(output), 1);
    EXPECT_LT(result.file_bytes_after[0], result.file_bytes_before[0] / 4);
    // qpdf's check ends with 0 just when it has neither errors nor warnings, which is stricter
    // than being able to count the page.
    EXPECT_EQ(
        testing::run_shell("qpdf --check '" + output.string() + "' >/dev/null 2>&1").exit_code, 0);
    fs::remove(output);
  }
}

// A PDF qpdf cannot read but Ghostscript repairs (its table and trailer cut off) is worked from
// the repaired copy at every preset: where that copy is smaller, it is the result and its line
// says so; where it is larger than the damage, the input is given back as it is, as on every
// other road. No copy is left anywhere.
TEST_F(PdfCompressRun, WorksAFileOnlyGhostscriptRepairsFromTheRepairedCopy) {
  TempDir scratch;
  // Temporary files that follow TMPDIR end up in this empty folder, where a repaired copy left
  // behind would show.
  testing::ScopedEnv tmpdir{"TMPDIR", scratch.path().string()};
  testing::write_width_pdf(temp_ / "whole.pdf", {101, 102, 103});
  std::string whole = testing::read_file(temp_ / "whole.pdf");
  // The first "xref" starts the table, and the one inside "startxref" comes later. Cutting there
  // leaves the objects and takes away the table and trailer, which Ghostscript has to rebuild.
  testing::write_file(docs_ / "cut.pdf", whole.substr(0, whole.find("xref")));
  testing::write_picture_pdf(temp_ / "picture.pdf", 200);
  whole = testing::read_file(temp_ / "picture.pdf");
  testing::write_file(docs_ / "photo-cut.pdf", whole.substr(0, whole.find("xref")));
  // If qpdf could open these files, the repair would not be needed and the test would prove
  // nothing, so that is settled first.
  ASSERT_FALSE(testing::qpdf_page_count(docs_ / "cut.pdf").has_value());
  ASSERT_FALSE(testing::qpdf_page_count(docs_ / "photo-cut.pdf").has_value());
  const fs::path output = docs_ / "cut-compressed.pdf";
  const fs::path picture_output = docs_ / "photo-cut-compressed.pdf";
  for (const char* preset : {"low", "medium", "high"}) {
    SCOPED_TRACE(preset);
    const jobs::RunResult result = run({docs_ / "cut.pdf", docs_ / "photo-cut.pdf"}, {}, preset);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.file_names,
              (std::vector<std::string>{"cut-compressed.pdf", "photo-cut-compressed.pdf"}));
    // Whether the note appears depends on what was handed back. cut.pdf comes back byte for byte,
    // so nothing was taken from a repaired copy and its note is empty; photo-cut.pdf is the
    // repaired copy made smaller, and the user is told what it may lack.
    EXPECT_EQ(result.file_notes,
              (std::vector<std::string>{"", "It was damaged: a repaired copy was compressed, which "
                                            "may lack its links and form fields."}));
    EXPECT_EQ(testing::read_file(output), testing::read_file(docs_ / "cut.pdf"));
    EXPECT_EQ(result.file_bytes_after[0], result.file_bytes_before[0]);
    EXPECT_EQ(testing::qpdf_page_count(picture_output), 1);
    EXPECT_TRUE(testing::qpdf_accepts(picture_output));
    EXPECT_LT(result.file_bytes_after[1], result.file_bytes_before[1]);
    EXPECT_EQ(result.file_bytes_after[1], static_cast<std::int64_t>(fs::file_size(picture_output)));
    EXPECT_TRUE(work_folders_below(temp_.path()).empty());
    EXPECT_TRUE(testing::file_names_in(scratch.path()).empty());
    fs::remove(output);
    fs::remove(picture_output);
  }
}

// With no file compressed the headline is the tool's, and each file still says why.
TEST_F(PdfCompressRun, OnlyInputNotAPdfFailsTheJob) {
  testing::write_file(docs_ / "notes.txt", "plain words\n");
  const jobs::RunResult result = run({docs_ / "notes.txt"});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "None of the selected PDFs could be compressed. Check your files and try again.");
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{"This file is not a PDF."});
  EXPECT_TRUE(work_folders_below(temp_.path()).empty());
}

// A stop while a helper runs kills it, removes the work folder and places nothing; the current
// file and those after it are pending.
TEST_F(PdfCompressRun, StopDuringAPassLeavesNothingBehind) {
  struct Case {
    const char* name;
    const char* helper;
    const char* script;  // $PIDFILE is replaced; sleeps in the pass to stop
  };
  // Both scripts write their process number and then sleep, which tells the test that the pass is
  // under way. The pdfcpu script has to tell three calls apart: info goes to the real program, an
  // output ending in "/pdfcpu.pdf" is the last pass, and others are plain copies.
  // "/w/pre-pdfcpu.pdf" does not match, as its name has "pre-" after the slash.
  const Case cases[] = {
      {.name = "sleeping gs", .helper = "gs",
       .script = "echo $$ > $PIDFILE\nsleep 30\n"},
      // Pass 5 writes part of its file before the stop: it must never become the output.
      {.name = "last pdfcpu pass", .helper = "pdfcpu",
       .script = "case \"$1 $3\" in\n"
                 "  info*) exec $REAL \"$@\";;\n"
                 "  */pdfcpu.pdf) printf partial > \"$3\"; echo $$ > $PIDFILE; sleep 30;;\n"
                 "  *) cp \"$2\" \"$3\";;\n"
                 "esac\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(docs_);
    fs::create_directories(docs_);
    testing::write_text_pdf(docs_ / "a.pdf", 1);
    testing::write_text_pdf(docs_ / "b.pdf", 2);
    testing::FakeHelpers fakes;
    const fs::path pid_file = temp_ / "helper.pid";
    // A process number left by the case before would look like a helper already running, and the
    // stop would come too early.
    fs::remove(pid_file);
    // The real pdfcpu is put in by its full path, because the plain name would find the script
    // again.
    fakes.add_script(
        c.helper,
        text::replace_all(text::replace_all(c.script, "$PIDFILE", "'" + pid_file.string() + "'"),
                          "$REAL", "'" + (testing::bin_dir() / "pdfcpu").string() + "'"));

    jobs::JobContext context;
    jobs::RunResult result;
    // The job runs in the function handed over, while the cancel token is set once the process
    // number appears. An empty result means the helper never got that far, so the stop was not
    // tested at all.
    const auto pid = testing::stop_once_started(
        pid_file, context.cancel, [&] { result = run({docs_ / "a.pdf", docs_ / "b.pdf"}, context); });

    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, "You stopped this task before it finished.");
    // a.pdf was being worked and b.pdf had not begun, yet both are pending: a file that was
    // interrupted counts as not done and can be taken up again.
    EXPECT_EQ(result.pending_input_names, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(result.file_names.empty());
    EXPECT_FALSE(fs::exists(docs_ / "a-compressed.pdf"));
    EXPECT_FALSE(fs::exists(docs_ / "b-compressed.pdf"));
    EXPECT_TRUE(work_folders_below(temp_.path()).empty());
  }
}

// Ghostscript is not run on a file whose form fields, attachments or protection it would
// drop; the other passes still shrink it, and its line says what it kept.
TEST_F(PdfCompressRun, KeepsWhatGhostscriptWouldDrop) {
  // 270,000 bytes of one value, stored without packing. Lossless passes alone bring that below a
  // quarter, so the size checks can hold although Ghostscript is not run.
  const std::string picture(300 * 300 * 3, '\x5A');
  const std::string appearance =
      compress_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "0 0 1 rg 0 0 100 20 re f");
  // The three files carry the same objects, including the form field and the attachment. What sets
  // them apart is whether the catalog and the page refer to objects 6 and 8; without a reference
  // the file has no form and no attachment.
  const auto page_with = [&](const std::string& catalog_extra, const std::string& annots) {
    return compress_pdf_text({"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                              "/Resources << /XObject << /Im 5 0 R >> >> " + annots + " >>",
                              compress_stream("", "q 300 0 0 300 0 0 cm /Im Do Q"),
                              compress_stream("/Type /XObject /Subtype /Image /Width 300 /Height 300 "
                                              "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                              picture),
                              "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) "
                              "/Rect [10 10 110 30] /P 3 0 R /AP << /N 7 0 R >> >>",
                              appearance,
                              "<< /Type /Filespec /F (notes.txt) /EF << /F 9 0 R >> >>",
                              compress_stream("/Type /EmbeddedFile", "attached words")});
  };
  testing::write_file(docs_ / "form.pdf",
                      page_with("/AcroForm << /Fields [6 0 R] >>", "/Annots [6 0 R]"));
  testing::write_file(docs_ / "attached.pdf",
                      page_with("/Names << /EmbeddedFiles << /Names [(notes.txt) 8 0 R] >> >>", ""));
  testing::write_file(docs_ / "plain.pdf", page_with("", ""));
  // Streams are left unpacked while the restriction is added; otherwise qpdf would pack the
  // picture here and leave the job little to save.
  ASSERT_EQ(testing::run_shell("qpdf --compress-streams=n --encrypt '' owner 256 --print=none -- '" +
                               (docs_ / "plain.pdf").string() + "' '" +
                               (docs_ / "restricted.pdf").string() + "'")
                .exit_code,
            0);
  // The job is given the whole folder, so the file used for making the restricted one must not be
  // in it.
  fs::remove(docs_ / "plain.pdf");

  const jobs::RunResult result = run({docs_}, {}, "low");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names,
            (std::vector<std::string>{"attached-compressed.pdf", "form-compressed.pdf",
                                      "restricted-compressed.pdf"}));
  EXPECT_EQ(result.file_notes,
            (std::vector<std::string>{"Compressed less to keep its attachments.",
                                      "Compressed less to keep its form fields.",
                                      "Compressed less to keep its password protection."}));
  for (std::size_t i = 0; i < result.file_names.size(); ++i) {
    SCOPED_TRACE(result.file_names[i]);
    EXPECT_LT(result.file_bytes_after[i], result.file_bytes_before[i] / 4);
  }
  EXPECT_EQ(qpdf_kept_facts(docs_ / "form-compressed.pdf").fields, 1U);
  EXPECT_EQ(qpdf_kept_facts(docs_ / "attached-compressed.pdf").attachments, 1U);
  // Both facts are needed: the copy could still be encrypted and yet have lost the ban on
  // printing.
  const KeptFacts restricted = qpdf_kept_facts(docs_ / "restricted-compressed.pdf");
  EXPECT_TRUE(restricted.encrypted);
  EXPECT_FALSE(restricted.may_print);
}

// A Ghostscript pass that loses a page, writes a damaged file, draws page 1 otherwise, or
// fails is passed over: the best file before it is kept and shrunk on by the passes after.
TEST_F(PdfCompressRun, GhostscriptPassThatLosesSomethingIsPassedOver) {
  // The loop stands in for Ghostscript's argument reading: $out is what follows "-sOutputFile=",
  // and $last ends up as the last argument, which is the input in the list that
  // ghostscript_compress_args builds.
  constexpr const char* kArgs =
      "for a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; "
      "last=\"$a\"; done\n";
  struct Case {
    const char* name;
    const char* script;  // after kArgs: $last is read, $out written
    const char* expected_note;
  };
  // Each script spoils one thing and leaves the rest in order, so that the check meant for it must
  // answer. The black version draws two pages of the right size, so neither the page count nor the
  // soundness gives it away, just the look of page 1. A plain failure leaves no note, as there was
  // no written file to judge.
  const Case cases[] = {
      {.name = "pages lost",
       .script = "qpdf --empty --pages \"$last\" 1 -- \"$out\"\n",
       .expected_note = "Compressed less to keep all its pages."},
      {.name = "damaged output",
       .script = "sed 's/startxref/startxre/' \"$last\" > \"$out\"\n",
       .expected_note = "Compressed less to keep it readable."},
      {.name = "page 1 drawn black",
       .script = "exec gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=300 "
                 "-dDEVICEHEIGHTPOINTS=300 -dFIXEDMEDIA -sOutputFile=\"$out\" -c "
                 "'0 0 300 300 rectfill showpage 0 0 300 300 rectfill showpage'\n",
       .expected_note = "Compressed less to keep its pages looking as they did."},
      {.name = "Ghostscript fails", .script = "echo 'Error: /undefined in --run--' >&2\nexit 1\n",
       .expected_note = ""},
  };
  // Two pages, each a light noisy picture stored uncompressed: the other passes shrink it a
  // little, and a page less is half the file.
  std::uint32_t state = 2463534242U;
  // The state is shared by reference, so the second picture continues where the first stopped and
  // differs from it. Two equal pictures could be stored once, and a lost page would then hardly
  // change the size.
  const auto noise = [&] {
    std::string samples(200 * 200, '\0');
    for (char& sample : samples) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      sample = static_cast<char>(128U + (state & 0x7FU));
    }
    return compress_stream("/Type /XObject /Subtype /Image /Width 200 /Height 200 "
                           "/ColorSpace /DeviceGray /BitsPerComponent 8",
                           samples);
  };
  const auto page = [](int picture) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R "
           "/Resources << /XObject << /Im " + std::to_string(picture) + " 0 R >> >> >>";
  };
  testing::write_file(docs_ / "scan.pdf",
                      compress_pdf_text({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                         page(6), page(7),
                                         compress_stream("", "q 300 0 0 300 0 0 cm /Im Do Q"),
                                         noise(), noise()}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHelpers fakes;
    fakes.add_script("gs", std::string(kArgs) + c.script);
    const jobs::RunResult result = run({docs_ / "scan.pdf"}, {}, "low");
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path output = docs_ / "scan-compressed.pdf";
    EXPECT_EQ(testing::qpdf_page_count(output), 2);
    EXPECT_EQ(testing::run_shell("qpdf --check '" + output.string() + "' >/dev/null 2>&1").exit_code,
              0);
    // The result has to be smaller even though Ghostscript's work is thrown away, which shows that
    // the other passes carry on from the last good file.
    EXPECT_LT(result.file_bytes_after[0], result.file_bytes_before[0]);
    // The list of notes may be empty when no file has one, so it is looked at before its first
    // entry is read.
    EXPECT_EQ(result.file_notes.empty() ? std::string() : result.file_notes[0], c.expected_note);
    EXPECT_TRUE(work_folders_below(temp_.path()).empty());
    fs::remove(output);
  }
}

// Turned into RGB, CMYK pictures draw otherwise than the page's own: Ghostscript's second try
// leaves their colours as they are, and the much smaller file is kept without a note.
TEST_F(PdfCompressRun, CmykPicturesKeepTheirColours) {
  // Six bands of 20 rows make up the 120 rows, and y / 20 picks the band: row 45 lies in band 2.
  // Each pixel is four bytes, one per ink, so the picture takes 57,600 bytes. Mixed inks and black
  // in different shares are where a change to RGB shows.
  const unsigned char bands[6][4] = {{60, 40, 30, 0},    {0, 0, 0, 200},  {100, 0, 0, 60},
                                     {0, 0, 0, 120},     {30, 30, 30, 30}, {0, 120, 0, 160}};
  std::string samples;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 120; ++x) {
      samples.append(reinterpret_cast<const char*>(bands[y / 20]), 4);
    }
  }
  testing::write_file(
      docs_ / "cmyk.pdf",
      compress_pdf_text({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                         "/Resources << /XObject << /Im 5 0 R >> >> >>",
                         compress_stream("", "q 300 0 0 300 0 0 cm /Im Do Q"),
                         compress_stream("/Type /XObject /Subtype /Image /Width 120 /Height 120 "
                                         "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
                                         samples)}));
  const jobs::RunResult result = run({docs_ / "cmyk.pdf"}, {}, "low");
  ASSERT_TRUE(result.ok) << result.message;
  // The first note is read just when the check fails, and the list is then not empty.
  EXPECT_TRUE(result.file_notes.empty()) << result.file_notes[0];
  EXPECT_LT(result.file_bytes_after[0], result.file_bytes_before[0] / 4);
  const testing::ShellRun pictures =
      testing::run_shell("pdfimages -list '" + (docs_ / "cmyk-compressed.pdf").string() + "'");
  // The colour column of the listing must still say cmyk. A small file alone would not tell
  // whether the pictures had been turned into RGB on the way.
  EXPECT_NE(pictures.output.find("cmyk"), std::string::npos) << pictures.output;
}

// Ghostscript's temporary files go into the file's work folder, not the system's: a stop
// while it works on a decompression bomb ends it and leaves none behind.
TEST_F(PdfCompressRun, StoppedGhostscriptLeavesNoTemporaryFiles) {
  const fs::path system_temp = temp_ / "system-temp";
  fs::create_directories(system_temp);
  // Temporary files that ignored the work folder would go here, so the two places can be checked
  // separately at the end.
  const testing::ScopedEnv tmpdir("TMPDIR", system_temp.string());
  constexpr int kSide = 16000;  // 256 MB of picture from 1.6 MB
  testing::write_file(docs_ / "bomb.pdf", bomb_pdf_text(kSide));
  jobs::JobContext context;
  jobs::RunResult result;
  // The job has its own thread because this one has to watch the folder and stop it from outside.
  // Until the join, `result` belongs to that thread and must not be read.
  std::thread worker([&] { result = run({docs_ / "bomb.pdf"}, context, "low"); });
  // Stop once Ghostscript has its temporary files open.
  bool saw_temp_files = false;
  // At 10 ms a round the wait lasts about two minutes at most, and ends at the first temporary
  // file seen.
  for (int i = 0; i < 12000 && !saw_temp_files; ++i) {
    saw_temp_files = !ghostscript_temp_files(docs_).empty();
    if (!saw_temp_files) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The stop is sent whether or not a file was seen, so the join does not wait for the whole bomb
  // to be worked. The checks follow the join: leaving the test with the thread still running would
  // end the program.
  context.cancel.cancel();
  worker.join();
  EXPECT_TRUE(saw_temp_files);
  EXPECT_TRUE(result.cancelled) << result.message;
  EXPECT_TRUE(ghostscript_temp_files(system_temp).empty());
  EXPECT_TRUE(ghostscript_temp_files(docs_).empty());
  EXPECT_TRUE(work_folders_below(temp_.path()).empty());
  EXPECT_FALSE(fs::exists(docs_ / "bomb-compressed.pdf"));
}

// Ghostscript drops an annotation without an appearance and one of a type of another
// program's own: its pass is passed over, whatever the annotations' types, and every one is
// kept.
TEST_F(PdfCompressRun, GhostscriptPassThatDropsAnAnnotationIsPassedOver) {
  const std::string appearance =
      compress_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f");
  // The annotations are objects 6, 7 and 8, and the appearance is object 9, used by the square
  // alone. The noise picture gives Ghostscript a large saving to offer, so the pass is turned down
  // for the lost annotations and not for its size.
  testing::write_file(
      docs_ / "marked.pdf",
      noise_page_pdf(600, "", "/Annots [6 0 R 7 0 R 8 0 R]",
                     {"<< /Type /Annot /Subtype /Polygon /Rect [10 10 90 90] "
                      "/Vertices [10 10 90 10 50 90] /C [1 0 0] >>",
                      "<< /Type /Annot /Subtype /APEX:Zone /Rect [100 100 150 150] >>",
                      "<< /Type /Annot /Subtype /Square /Rect [200 200 220 220] /AP << /N 9 0 R >> >>",
                      appearance}));
  const jobs::RunResult result = run({docs_ / "marked.pdf"}, {}, "low");
  ASSERT_TRUE(result.ok) << result.message;
  const fs::path output = docs_ / "marked-compressed.pdf";
  // Page order and the foreign type name must survive, so the subtypes are compared as a list and
  // not just counted.
  EXPECT_EQ(annotation_subtypes(output),
            (std::vector<std::string>{"/Polygon", "/APEX:Zone", "/Square"}));
  EXPECT_EQ(result.file_notes, std::vector<std::string>{"Compressed less to keep its comments and stamps."});
  EXPECT_LE(result.file_bytes_after[0], result.file_bytes_before[0]);
  EXPECT_TRUE(work_folders_below(temp_.path()).empty());
}

// A file whose signature field holds a signature is copied byte for byte, with its reason;
// an empty signature field leaves the other passes free to shrink the file.
TEST_F(PdfCompressRun, SignedFileIsLeftAsItIs) {
  // `value` decides whether the field is signed. With "/V 7 0 R" it points to the signature in
  // object 7; without it the same object is in the file but nothing refers to it, and the field is
  // empty.
  const auto with_signature_field = [](const std::string& value) {
    return noise_page_pdf(400, "/AcroForm << /Fields [6 0 R] /SigFlags 3 >>", "/Annots [6 0 R]",
                          {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) "
                           "/Rect [0 0 0 0] /P 3 0 R " + value + " >>",
                           "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                           "/ByteRange [0 100 200 300] /Contents <3082> >>"});
  };
  testing::write_file(docs_ / "signed.pdf", with_signature_field("/V 7 0 R"));
  testing::write_file(docs_ / "unsigned.pdf", with_signature_field(""));
  const jobs::RunResult result = run({docs_}, {}, "low");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names,
            (std::vector<std::string>{"signed-compressed.pdf", "unsigned-compressed.pdf"}));
  EXPECT_EQ(result.file_notes,
            (std::vector<std::string>{"Left as it is to keep its signature valid.",
                                      "Compressed less to keep its signatures."}));
  // A signature covers the bytes of the file, so even a lossless rewrite would void it. Equality
  // of the bytes is therefore the check, not equality of pages.
  EXPECT_EQ(testing::read_file(docs_ / "signed-compressed.pdf"),
            testing::read_file(docs_ / "signed.pdf"));
  EXPECT_EQ(result.file_bytes_after[0], result.file_bytes_before[0]);
  EXPECT_LT(result.file_bytes_after[1], result.file_bytes_before[1]);
  EXPECT_TRUE(work_folders_below(temp_.path()).empty());
}

// One page showing a picture `side` pixels square whose few bytes of data go through `filter`,
// which qpdf leaves encoded: what it draws to is known only from its size.
std::string encoded_picture_pdf_text(const std::string& filter, const std::string& colours,
                                     int bits, int side) {
  return picture_page_pdf_text(side,
                               "/ColorSpace " + colours + " /BitsPerComponent " +
                                   std::to_string(bits) + " /Filter " + filter,
                               std::string(64, '\x55'));
}

// A picture that unpacks to 1.5 GiB from under 10 MB, or one whose picture filter draws it to
// gigabytes from 64 bytes, is refused before any pass works through it; the next file is
// compressed.
TEST_F(PdfCompressRun, DecompressionBombIsSkippedWithAReason) {
  struct Case {
    const char* name;
    std::string pdf;
  };
  // What each picture draws to, from its stated size: 40000 squared at one byte is 1.6 GB, 120000
  // squared at one bit is 1.8 GB, and 20000 squared at three bytes is 1.2 GB. The CCITT case names
  // its filter inside an array, the other spelling PDF allows, which must be recognised too.
  const Case cases[] = {
      {.name = "Flate", .pdf = bomb_pdf_text(40000)},
      {.name = "JBIG2", .pdf = encoded_picture_pdf_text("/JBIG2Decode", "/DeviceGray", 1, 120000)},
      {.name = "CCITT", .pdf = encoded_picture_pdf_text("[/CCITTFaxDecode]", "/DeviceGray", 1, 120000)},
      {.name = "JPEG", .pdf = encoded_picture_pdf_text("/DCTDecode", "/DeviceRGB", 8, 20000)},
  };
  testing::write_text_pdf(docs_ / "letter.pdf", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(docs_ / "bomb.pdf", c.pdf);
    // The folder also holds letter.pdf, so each case shows that a refused file does not end the
    // job for the ones after it.
    const jobs::RunResult result = run({docs_}, {}, "low");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.file_names, std::vector<std::string>{"letter-compressed.pdf"});
    EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"bomb.pdf"});
    EXPECT_EQ(result.skipped_file_reasons,
              std::vector<std::string>{"This PDF unpacks to too much data to compress safely."});
    EXPECT_FALSE(fs::exists(docs_ / "bomb-compressed.pdf"));
    EXPECT_TRUE(work_folders_below(temp_.path()).empty());
    // The next round expects this same output name, which must be free again.
    fs::remove(docs_ / "letter-compressed.pdf");
  }
  // The same filters on pictures of an ordinary size are no bomb.
  testing::write_file(docs_ / "bomb.pdf",
                      encoded_picture_pdf_text("/JBIG2Decode", "/DeviceGray", 1, 2000));
  const jobs::RunResult ordinary = run({docs_ / "bomb.pdf"}, {}, "low");
  // At 2000 pixels square and one bit the picture draws to 500,000 bytes. Its 64 bytes are no real
  // JBIG2 data, so how the job ends is left open; it must just not be turned down as too large.
  EXPECT_TRUE(ordinary.skipped_file_reasons.empty() ||
              ordinary.skipped_file_reasons[0] !=
                  "This PDF unpacks to too much data to compress safely.");
}

// A page Ghostscript never finishes: its pass is given up once the page takes too long, the
// file keeps what the other passes made of it, and its line says so.
TEST_F(PdfCompressRun, APageGhostscriptNeverFinishesIsGivenUp) {
  // The time limit is shared by the whole program, so the destructor puts the usual one back, also
  // when an ASSERT leaves the test early. Without that, later tests would give up pages after 2
  // seconds.
  struct ShortPageLimit {
    ShortPageLimit() { set_ghostscript_page_time_limit(std::chrono::seconds(2)); }
    ~ShortPageLimit() { set_ghostscript_page_time_limit(kGhostscriptPageTimeLimit); }
  } const limit;
  testing::write_file(docs_ / "endless.pdf", endless_page_pdf_text());
  const jobs::RunResult result = run({docs_ / "endless.pdf"}, {}, "low");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"endless-compressed.pdf"});
  EXPECT_EQ(result.file_notes,
            std::vector<std::string>{"A page took too long to redraw, so the file was compressed less."});
  EXPECT_TRUE(fs::is_regular_file(docs_ / "endless-compressed.pdf"));
  EXPECT_TRUE(work_folders_below(temp_.path()).empty());
}

// An output folder with no room: the file's reason is the full disk, and nothing is left in it.
TEST_F(PdfCompressRun, FullDiskSaysSo) {
  const fs::path full = temp_ / "full";
  // The picture has 160,000 samples with seven bits of noise each, so packed without loss it still
  // needs about 140,000 bytes, more than twice the room here.
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(full, "64k");
  if (!mount.is_mounted()) {
    // Mounting may be refused on the machine that runs the tests; the test is then reported as
    // skipped with the reason, not as failed.
    GTEST_SKIP() << mount.refusal();
  }
  testing::write_file(docs_ / "scan.pdf", noise_page_pdf(400, "", "", {}));
  jobs::JobRequest request =
      compress_request({docs_ / "scan.pdf"}, {{"destination_mode", "output_directory"}});
  request.output_dir = full;
  const jobs::RunResult result = run_pdf_compress(read_options(request), {});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{runtime::disk_full_text(full / "scan.pdf")});
  EXPECT_TRUE(testing::file_names_in(full).empty());
}

// A folder that will not take the copy says why: read-only, not this user's to change, or no
// longer there; nothing is left behind in it.
TEST_F(PdfCompressRun, AFolderThatRefusesTheCopySaysWhy) {
  testing::write_text_pdf(docs_ / "letter.pdf", 2);
  const fs::path out = temp_ / "out";
  const fs::path source = temp_ / "source";
  fs::create_directories(source);
  struct Case {
    const char* name;
    int injected = 0;       // the errno the seam gives every new file or folder in `out`
    bool is_read_only = false;
    bool is_removed = false;  // by qpdf's first pass
    std::string expected;
  };
  const std::string output = (out / "letter.pdf").string();
  // Each case breaks the folder in its own way: a real read-only mount, an error given by the file
  // seam, or removal while the job runs. The texts tell them apart, because the user has something
  // else to do in each.
  const Case cases[] = {
      {.name = "a read-only mount", .is_read_only = true,
       .expected = "Could not write '" + output + "': the folder '" + out.string() +
                   "' is read-only."},
      {.name = "an immutable folder", .injected = EPERM,
       .expected = "Could not write '" + output + "': you are not allowed to change the folder '" +
                   out.string() + "'."},
      {.name = "the folder removed mid-job", .is_removed = true,
       .expected = "The folder '" + out.string() + "' is no longer there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testing::ScopedMount> mount;
    if (c.is_read_only) {
      mount.emplace(testing::ScopedMount::read_only_bind(source, out));
      if (!mount->is_mounted()) {
        std::cout << "skipped: " << mount->refusal() << "\n";
        // Just this case is left out when the mount is refused; skipping the whole test would lose
        // the other two, which need no mount.
        continue;
      }
    } else {
      fs::create_directories(out);
    }
    std::optional<testing::FakeHelpers> fakes;
    if (c.is_removed) {
      fakes.emplace();
      // qpdf is not started with exec here, because the script must go on to delete the folder. It
      // then returns qpdf's own exit code, so the pass looks successful and the missing folder is
      // the one thing wrong.
      fakes->add_script("qpdf", "qpdf \"$@\"\nrc=$?\nrm -rf " + testing::shell_quoted(out) +
                                    "\nexit $rc\n");
    }
    // The error is given for new entries directly in `out` and nowhere else, so the fixtures and
    // other folders work as usual. An error number of 0 means no fault, which makes this harmless
    // in the cases that inject nothing.
    const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
      const bool is_in_out = path.parent_path() == out;
      return platform::FileFault{
          .error_number = operation == platform::FileOperation::create && is_in_out ? c.injected : 0};
    });
    jobs::JobRequest request =
        compress_request({docs_ / "letter.pdf"}, {{"destination_mode", "output_directory"}});
    request.output_dir = out;
    const jobs::RunResult result = run_pdf_compress(read_options(request), {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{c.expected});
    if (fs::exists(out)) {
      EXPECT_TRUE(testing::file_names_in(out).empty());
    }
    // The mount has to go before the folder: removing files through a read-only mount would fail
    // and leave the folder for the next case.
    mount.reset();
    fs::remove_all(out);
  }
}

// Between the passes' own reports, both bars move with Ghostscript's pages and never past
// the report after its pass.
TEST_F(PdfCompressRun, GhostscriptPagesMoveBothBars) {
  testing::write_text_pdf(docs_ / "letter.pdf", 40);
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;
  context.progress = [&](const jobs::JobProgress& update) { updates.push_back(update); };
  const jobs::RunResult result = run({docs_ / "letter.pdf"}, context, "high");
  ASSERT_TRUE(result.ok) << result.message;
  std::vector<float> stages;
  std::vector<float> overall;
  for (const jobs::JobProgress& update : updates) {
    // Reports without a file's progress, such as the opening one, belong to the job as a whole and
    // are left out of both lists.
    if (update.current_file_progress) {
      stages.push_back(*update.current_file_progress);
      overall.push_back(update.progress);
    }
  }
  std::vector<float> between;
  std::copy_if(stages.begin(), stages.end(), std::back_inserter(between),
               [](float stage) { return stage > 0.4F && stage < 0.6F; });
  // Forty pages give Ghostscript enough to report. Without any value strictly between 0.4 and 0.6
  // the checks on order would hold even if its pages were never read.
  EXPECT_FALSE(between.empty());
  EXPECT_TRUE(std::is_sorted(stages.begin(), stages.end()));
  EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end()));
  // No two neighbours may be equal: a report that does not move the bar is not worth sending.
  EXPECT_TRUE(std::adjacent_find(between.begin(), between.end()) == between.end());
  std::erase_if(stages, [](float stage) { return stage > 0.4F && stage < 0.6F; });
  EXPECT_EQ(stages, (std::vector<float>{0.05F, 0.2F, 0.4F, 0.6F, 0.8F, 0.95F}));
}

// The whole road through the headless host: start_job, wait for the end, outputs beside inputs.
TEST(PdfCompressInvoke, WaitJobFinishesWithSmallerOutputs) {
  TempDir temp;
  testing::SandboxedApp app;
  const fs::path docs = temp / "docs";
  fs::create_directories(docs);
  testing::write_picture_pdf(docs / "photo.pdf", 500);
  testing::write_text_pdf(docs / "letter.pdf", 2);
  // The request goes in as JSON, as the host receives it, with the folder as a list of one input;
  // the tests above build the request in C++ and so do not cover this reading.
  Json request = {{"tool_id", "pdf_compress"}, {"inputs", {docs.string()}},
                  {"visual_inputs", Json::array()}, {"urls", Json::array()},
                  {"preset", "medium"}, {"dry_run", false}, {"options", Json::object()}};
  // The exit code is checked before the output is parsed, since an error text would make the
  // parser throw and hide the real message.
  const testing::ShellRun run = testing::run_start_job_and_wait(request);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Json snapshot = Json::parse(run.output);
  EXPECT_EQ(snapshot["state"], "finished");
  const Json& result = snapshot["result"];
  EXPECT_GT(result["bytes_before"].get<std::int64_t>(), result["bytes_after"].get<std::int64_t>());
  EXPECT_EQ(result["output_count"], 2);
  EXPECT_TRUE(fs::exists(docs / "photo-compressed.pdf"));
  EXPECT_TRUE(fs::exists(docs / "letter-compressed.pdf"));
}

}  // namespace
}  // namespace corvanthel::tools
