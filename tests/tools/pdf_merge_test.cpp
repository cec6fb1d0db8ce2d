// real_helpers: PdfMergeInvoke PdfMergeRun
#include "core/tools/pdf/pdf_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/jobs/job_runner.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/pdf_merge_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::file_names_in;

// Pads the number to at least three digits, so names up to 999 sort in number order: numbered("p",
// 6) gives "p006.pdf". snprintf would cut a name longer than 63 characters, so prefixes have to
// stay short.
std::string numbered(const char* prefix, int number) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%03d.pdf", prefix, number);
  return name;
}

TEST(PdfMergeInputs, KeepsPdfsAndPicturesInOrder) {
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    fs::path output;
    std::string expected_error;
    // One flag per input that is kept, true for a picture. Unsupported inputs get no flag, so the
    // length of this list is also the expected count of kept inputs.
    std::vector<bool> expected_pictures;
  };
  // The two "at least two" errors come from different counts. One entry fails at once, while "one
  // supported file" passes four entries of which only a.pdf survives: "pdf" is a bare name without
  // an extension. In the last case c.txt is dropped from eight inputs, which leaves seven flags.
  const Case cases[] = {
      {.name = "one entry", .inputs = {"a.pdf"}, .output = "out.pdf",
       .expected_error = "Choose at least two files or folders to combine.",
       .expected_pictures = {}},
      {.name = "output extension in capitals", .inputs = {"a.PDF", "b.pdf"}, .output = "out.PDF",
       .expected_error = "", .expected_pictures = {false, false}},
      {.name = "output ending in a bare dot", .inputs = {"a.pdf", "b.pdf"}, .output = "out.",
       .expected_error = "Choose an output PDF file.",
       .expected_pictures = {}},
      {.name = "output without extension", .inputs = {"a.pdf", "b.pdf"}, .output = "out",
       .expected_error = "Choose an output PDF file.",
       .expected_pictures = {}},
      {.name = "one supported file", .inputs = {"a.pdf", "notes.txt", "folder", "pdf"},
       .output = "out.pdf",
       .expected_error = "Choose at least two supported PDF or image files to combine.",
       .expected_pictures = {}},
      {.name = "pictures in any case",
       .inputs = {"a.PDF", "b.JPG", "c.txt", "d.webp", "e.TIFF", "f.png", "g.jpeg", "h.tif"},
       .output = "dir/out.pdf",
       .expected_error = "",
       .expected_pictures = {false, true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kept = check_merge_inputs(c.inputs, c.output);
    // An empty expected_error marks a case that must succeed. The error cases stop here, because a
    // failed result has no kept inputs to look at.
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(kept.ok());
      EXPECT_EQ(kept.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->is_picture, c.expected_pictures);
    EXPECT_EQ(kept->inputs.size(), c.expected_pictures.size());
    // The success cases in the table all begin with "a.PDF", which is what lets one check serve
    // them. It also shows that the path keeps its spelling, capitals included. A new success case
    // has to start with the same name.
    EXPECT_EQ(kept->inputs.front(), fs::path("a.PDF"));
  }
}

TEST(PdfMergeBatches, ArgumentsAndBatchSizes) {
  // The two numbers are the start index and the count: 1 and 2 leave out a.pdf and take the next
  // two. "-b.pdf" gains "./" so that qpdf cannot take it for an option; an absolute path starts
  // with a slash and needs no prefix. "1-z" is qpdf's range from the first page to the last.
  EXPECT_EQ(build_merge_args({"a.pdf", "-b.pdf", "/x/c.pdf"}, 1, 2, "out.pdf"),
            (std::vector<std::string>{"--warning-exit-0", "--empty", "--pages", "./-b.pdf", "1-z",
                                      "/x/c.pdf", "1-z", "--", "out.pdf"}));
  // qpdf would read "@b.pdf" as an argument file named "b.pdf" when that exists.
  EXPECT_EQ(build_merge_args({"@b.pdf", "/@c.pdf"}, 0, 2, "@w/batch.pdf"),
            (std::vector<std::string>{"--warning-exit-0", "--empty", "--pages", "./@b.pdf", "1-z",
                                      "/@c.pdf", "1-z", "--", "./@w/batch.pdf"}));

  std::vector<fs::path> short_paths;
  for (int i = 0; i < 130; ++i) {
    short_paths.push_back("/tmp/in/" + numbered("p", i));
  }
  std::vector<fs::path> long_paths;
  for (int i = 0; i < 30; ++i) {
    // The length is exact: a slash, 990 letters, another slash and the eight characters of
    // "p000.pdf" make 1000 bytes. The arithmetic for the batch limit further down depends on it.
    long_paths.push_back("/" + std::string(990, 'x') + "/" + numbered("p", i));  // 1000 bytes
  }
  // Walks the list the way a batched join does, starting each batch where the last one ended. The
  // loop ends only if merge_batch_size returns at least 1 for any start inside the list.
  auto batch_sizes = [](const std::vector<fs::path>& paths, const fs::path& target) {
    std::vector<std::size_t> sizes;
    for (std::size_t start = 0; start < paths.size();) {
      sizes.push_back(merge_batch_size(paths, start, target));
      start += sizes.back();
    }
    return sizes;
  };
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    // The two cases meet different limits. Short paths stop at 64 by count, so 130 splits into 64,
    // 64 and 130 - 128 = 2. Long paths stop at 23 by length, so 30 splits into 23 and 7.
    std::vector<std::size_t> expected;
  };
  // 80 + 20 (target) + 23 * 1008 = 23284 fits; a 24th path would not.
  const Case cases[] = {
      {.name = "130 short paths", .paths = short_paths, .expected = {64, 64, 2}},
      {.name = "long paths", .paths = long_paths, .expected = {23, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is exactly 20 bytes long, which is the 20 in the sum above. A target of another
    // length shifts how many long paths fit.
    EXPECT_EQ(batch_sizes(c.paths, "/tmp/out/target.pdf1"), c.expected);
  }
  // Checks the length limit from both sides, without the cap on the number of files: 23 paths fit
  // and one more does not. merge_batch_size has to agree with this for its first batch of 23.
  EXPECT_TRUE(fits_command_line(long_paths, 0, 23, "/tmp/out/target.pdf1"));
  EXPECT_FALSE(fits_command_line(long_paths, 0, 24, "/tmp/out/target.pdf1"));
}

TEST(PdfMergeBatches, ArgumentFileLines) {
  struct Case {
    const char* name;
    std::vector<fs::path> pdfs;
    // Empty when the list cannot be written as an argument file. One bad name spoils the whole
    // list, even when the paths before it are fine, since a line break in a path would split it
    // into two arguments.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {.name = "paths as they are, one a line",
       .pdfs = {"/in/a.pdf", "b c.pdf", " d.pdf ", "/in/@e.pdf"},
       .expected = "/in/a.pdf\n1-z\nb c.pdf\n1-z\n d.pdf \n1-z\n/in/@e.pdf\n1-z\n"},
      {.name = "relative names that look like an option or an argument file",
       .pdfs = {"-a.pdf", "@b.pdf"}, .expected = "./-a.pdf\n1-z\n./@b.pdf\n1-z\n"},
      {.name = "a carriage return inside a name", .pdfs = {"/in/a\rb.pdf"},
       .expected = "/in/a\rb.pdf\n1-z\n"},
      {.name = "a line break in a folder's name", .pdfs = {"/in/a.pdf", "/in/x\ny/b.pdf"},
       .expected = std::nullopt},
      {.name = "a name ending in a carriage return", .pdfs = {"/in/a.pdf", "/in/b.pdf\r"},
       .expected = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_argument_lines(c.pdfs), c.expected);
  }
  // Here the page list sits behind a single "@" argument, so the command line stays short however
  // many files are joined. That argument must begin with "@" and gets no "./", while the output
  // path is still protected because it starts with a dash.
  EXPECT_EQ(build_merge_file_args("/w/.x-merge-temp/merge-pages.txt", "-w/batch.pdf"),
            (std::vector<std::string>{"--warning-exit-0", "--empty", "--pages",
                                      "@/w/.x-merge-temp/merge-pages.txt", "--",
                                      "./-w/batch.pdf"}));
}

// A qpdf in front of the real one that writes one line per run: "file N" for a join whose page
// list of N files is in an argument file, "args N" for one whose N files are on its command
// line, "other" for any other question.
class QpdfRunLog {
 public:
  // The script relies on the argument order that build_merge_args and build_merge_file_args
  // produce, with --pages third. An argument file holds two lines per PDF, so its line count is
  // halved. On a plain command line five arguments are fixed: two files make nine arguments, and
  // (9 - 5) / 2 = 2. Changing the fixed arguments means changing the 5 as well.
  QpdfRunLog() : log_(fakes_.dir() / "runs.log") {
    fakes_.add_script("qpdf", "log=" + testing::shell_quoted(log_) + R"sh(
if [ "$3" = --pages ]; then
  case "$4" in
    @*) echo "file $(( $(wc -l < "${4#@}") / 2 ))" >> "$log" ;;
    *) echo "args $(( ($# - 5) / 2 ))" >> "$log" ;;
  esac
else
  echo other >> "$log"
fi
exec qpdf "$@"
)sh");
  }

  // Returns the joins in the order they ran. Other qpdf calls, such as checks on single files, are
  // dropped, so tests can pin the sequence of joins without depending on how often qpdf is asked
  // something else.
  std::vector<std::string> joins() const {
    std::vector<std::string> lines;
    std::istringstream text(testing::read_file(log_));
    for (std::string line; std::getline(text, line);) {
      if (line != "other") {
        lines.push_back(line);
      }
    }
    return lines;
  }

 private:
  // Has to stay declared before log_: members are initialised in declaration order, and the path
  // of the log is built from this object's directory.
  testing::FakeHelpers fakes_;
  fs::path log_;
};

// The bytes of a PDF with the trailer's /ID taken out: qpdf makes a new one for each file.
std::string without_pdf_id(const fs::path& pdf) {
  // Matches a pair of lowercase hex strings after /ID and is built once, being static. The
  // replacement keeps an empty /ID in place, so a file that lacks the entry still differs from one
  // that has it.
  static const std::regex id(R"(/ID \[<[0-9a-f]*><[0-9a-f]*>\])");
  return std::regex_replace(testing::read_file(pdf), id, "/ID []");
}

// Calls run_pdf_merge directly, without the job runner. GoogleTest makes a new fixture object for
// each test, so dir_ starts out fresh, but the cases looped over inside one test share it and must
// keep their file names apart.
class PdfMergeRun : public ::testing::Test {
 protected:
  jobs::RunResult merge(std::vector<fs::path> inputs, const fs::path& output) {
    // Some tests merge more than once, so the earlier updates are dropped and progress_ describes
    // the latest run only.
    progress_.clear();
    jobs::JobContext context;
    context.progress = [this](const jobs::JobProgress& update) { progress_.push_back(update); };
    return run_pdf_merge({.inputs = std::move(inputs), .output = output}, context);
  }

  // Writes one-page PDFs whose page width identifies the file, so the widths read back from a join
  // show which pages it has and in what order. width_pdfs(10, 201) makes p001.pdf to p010.pdf with
  // widths 201 to 210; the names count from 1 while the returned list is indexed from 0.
  std::vector<fs::path> width_pdfs(int count, int first_width, const char* prefix = "p") {
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir_ / numbered(prefix, i + 1));
      testing::write_width_pdf(paths.back(), {first_width + i});
    }
    return paths;
  }

  TempDir dir_;
  std::vector<jobs::JobProgress> progress_;
};

TEST_F(PdfMergeRun, CombinesPdfsAndAPictureInOrder) {
  testing::write_width_pdf(dir_ / "a.pdf", {101, 102});
  ASSERT_TRUE(testing::write_small_jpeg(dir_ / "photo.JPG"));
  testing::write_width_pdf(dir_ / "b.pdf", {103});
  testing::write_width_pdf(dir_ / "c.pdf", {104, 105});
  const fs::path output = dir_ / "out" / "combined.pdf";

  const jobs::RunResult result =
      merge({dir_ / "a.pdf", dir_ / "photo.JPG", dir_ / "b.pdf", dir_ / "c.pdf"}, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "PDFs combined.");
  EXPECT_EQ(result.summary, "Combined 4 item(s) into one PDF.");
  EXPECT_EQ(result.output_path, output.string());
  EXPECT_EQ(result.file_names,
            (std::vector<std::string>{"a.pdf", "photo.JPG", "b.pdf", "c.pdf"}));
  EXPECT_TRUE(result.skipped_file_names.empty());
  EXPECT_EQ(result.files_discovered, 4);
  EXPECT_GT(result.bytes_after, 0);

  const std::vector<int> widths = testing::pdf_page_widths(output);
  // Two pages from a.pdf, one for the picture, one from b.pdf and two from c.pdf. The picture's
  // page is at index 2 and its width is left unchecked; the checks below cover the pages on either
  // side of it. The count must be asserted first, or those iterator ranges could run past the end.
  ASSERT_EQ(widths.size(), 6U);
  EXPECT_EQ(std::vector<int>(widths.begin(), widths.begin() + 2), (std::vector<int>{101, 102}));
  EXPECT_EQ(std::vector<int>(widths.begin() + 3, widths.end()), (std::vector<int>{103, 104, 105}));
  EXPECT_TRUE(testing::qpdf_accepts(output));
  EXPECT_EQ(file_names_in(dir_ / "out"), std::vector<std::string>{"combined.pdf"}) << "workspace removed";

  // Guards the index used below. The opening message takes the first place, so photo.JPG, the
  // second input, is expected at index 2. The total is 5 for four inputs, one more than the files
  // themselves.
  ASSERT_GE(progress_.size(), 3U);
  EXPECT_EQ(progress_.front().message, "Getting your document task ready.");
  EXPECT_EQ(progress_.front().total_files, 5U);
  EXPECT_EQ(progress_[2].message, "Processing: photo.JPG");
  EXPECT_EQ(progress_.back().message, "Combining the selected pages.");
}

// Each combined file keeps its bookmarks, below one bookmark of its own at its first page, and
// its attached files; a name two inputs share is kept twice.
TEST_F(PdfMergeRun, KeepsEveryInputsBookmarksAndAttachments) {
  testing::write_bookmarked_pdf(dir_ / "a.pdf", {101, 102}, "A", "notes.txt");
  testing::write_width_pdf(dir_ / "plain.pdf", {103});
  ASSERT_TRUE(testing::write_small_jpeg(dir_ / "photo.jpg"));
  testing::write_bookmarked_pdf(dir_ / "b.pdf", {104, 105, 106}, "B", "notes.txt");
  const fs::path output = dir_ / "combined.pdf";

  const jobs::RunResult result = merge(
      {dir_ / "a.pdf", dir_ / "plain.pdf", dir_ / "photo.jpg", dir_ / "b.pdf"}, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(result.file_notes.empty());
  EXPECT_EQ(testing::pdf_page_widths(output).size(), 7U);
  // Each line gives a title and its page in the joined file, indented by level. b.pdf comes after
  // 2 + 1 + 1 = 4 pages, so its own bookmark points to page 5, and "B 2", on its second page,
  // moves to page 6. Files without bookmarks still get their own top-level entry here, because
  // other inputs have some.
  EXPECT_EQ(testing::pdf_bookmark_lines(output),
            (std::vector<std::string>{"a.pdf -> 1", "  A 1 -> 1", "    A last -> 2", "  A 2 -> 2",
                                      "plain.pdf -> 3", "photo.jpg -> 4", "b.pdf -> 5",
                                      "  B 1 -> 5", "    B last -> 7", "  B 2 -> 6",
                                      "  B 3 -> 7"}));
  // Both bookmarked inputs attach a file named notes.txt. The second is renamed rather than
  // replacing the first or being dropped.
  EXPECT_EQ(testing::pdf_attachment_names(output),
            (std::vector<std::string>{"notes.txt", "notes.txt (2)"}));
  EXPECT_TRUE(testing::qpdf_accepts(output));
  EXPECT_EQ(file_names_in(dir_.path()),
            (std::vector<std::string>{"a.pdf", "b.pdf", "combined.pdf", "photo.jpg", "plain.pdf"}));

  // Inputs without any keep the join as qpdf wrote it: no bookmarks are made up.
  const jobs::RunResult bare = merge({dir_ / "plain.pdf", dir_ / "photo.jpg"}, dir_ / "bare.pdf");
  ASSERT_TRUE(bare.ok) << bare.message;
  EXPECT_TRUE(testing::pdf_bookmark_lines(dir_ / "bare.pdf").empty());
  EXPECT_TRUE(testing::pdf_attachment_names(dir_ / "bare.pdf").empty());

  // Bookmarks packed into an object stream, where the file's bytes never name them, are kept.
  ASSERT_EQ(std::system(("qpdf --object-streams=generate " + testing::shell_quoted(dir_ / "a.pdf") +
                         " " + testing::shell_quoted(dir_ / "packed.pdf"))
                            .c_str()),
            0);
  // Makes sure the packed file really hides the word from a plain search of its bytes. If qpdf
  // left it readable, the merge below would pass without testing the case.
  ASSERT_EQ(testing::read_file(dir_ / "packed.pdf").find("/Outlines"), std::string::npos);
  const jobs::RunResult packed = merge({dir_ / "packed.pdf", dir_ / "plain.pdf"}, dir_ / "packed-joined.pdf");
  ASSERT_TRUE(packed.ok) << packed.message;
  EXPECT_EQ(testing::pdf_bookmark_lines(dir_ / "packed-joined.pdf"),
            (std::vector<std::string>{"packed.pdf -> 1", "  A 1 -> 1", "    A last -> 2",
                                      "  A 2 -> 2", "plain.pdf -> 3"}));

  // Where they cannot be carried over, each combined file's line says so, and the pages are
  // still combined.
  testing::FakeHelpers fakes;
  testing::FakeHelperSpec refusing;
  refusing.stderr_bytes = "pdfcpu: cannot read\n";
  refusing.exit_code = 1;
  // The failing pdfcpu stays in place for as long as fakes lives, which is to the end of the test.
  // Merges that are expected to keep bookmarks therefore have to come before this line.
  fakes.add("pdfcpu", refusing);
  const jobs::RunResult lost = merge({dir_ / "a.pdf", dir_ / "plain.pdf"}, dir_ / "lost.pdf");
  ASSERT_TRUE(lost.ok) << lost.message;
  // Both combined files get the note, including plain.pdf, which had nothing to lose. The wording
  // "any it had" is what makes it true for both.
  EXPECT_EQ(lost.file_notes,
            (std::vector<std::string>(2, "Any bookmarks and attachments it had could not be kept.")));
  EXPECT_EQ(testing::pdf_page_widths(dir_ / "lost.pdf"), (std::vector<int>{101, 102, 103}));
  // Inputs with nothing to carry never ask pdfcpu, so its failure cannot touch them.
  const jobs::RunResult unasked = merge({dir_ / "plain.pdf", dir_ / "photo.jpg"}, dir_ / "unasked.pdf");
  ASSERT_TRUE(unasked.ok) << unasked.message;
  EXPECT_TRUE(unasked.file_notes.empty());
}

// The output's folder removed while the job writes there is said as such, not put down to the
// files, and nothing is made again in its place.
// Layers an input hides stay hidden in the join: each input's groups and settings join the
// combined file's, whether listed as hidden or hidden by the settings' base state.
TEST_F(PdfMergeRun, KeepsEveryInputsHiddenLayersHidden) {
  testing::write_hidden_layer_pdf(dir_ / "a.pdf", 2, "Photos");
  testing::write_width_pdf(dir_ / "plain.pdf", {103});
  testing::write_hidden_layer_pdf(dir_ / "b.pdf", 1, "Notes", true);
  // Confirms on the inputs alone that the layers are hidden, so a share of 0 in the join means
  // they stayed hidden. Without this, a fixture that drew nothing different could not be told from
  // a correct merge by its expected values.
  ASSERT_EQ(testing::dark_page_shares(dir_ / "a.pdf"), (std::vector<double>{0, 0}));
  ASSERT_EQ(testing::dark_page_shares(dir_ / "b.pdf"), std::vector<double>{0});
  // The share for the ordinary page is measured rather than written down, since it depends on how
  // the page is rendered. It then serves as the expected value for the same page inside the join.
  const std::vector<double> plain = testing::dark_page_shares(dir_ / "plain.pdf");
  ASSERT_EQ(plain.size(), 1U);
  const fs::path output = dir_ / "combined.pdf";
  const jobs::RunResult result =
      merge({dir_ / "a.pdf", dir_ / "plain.pdf", dir_ / "b.pdf", dir_ / "a.pdf"}, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(result.file_notes.empty());
  // Six pages in input order: two from a.pdf, one from plain.pdf, one from b.pdf and two from
  // a.pdf again. Passing a.pdf twice checks that layers with the same name from repeated inputs
  // stay hidden in both places.
  EXPECT_EQ(testing::dark_page_shares(output), (std::vector<double>{0, 0, plain[0], 0, 0, 0}));
  EXPECT_TRUE(testing::qpdf_accepts(output));
}

TEST_F(PdfMergeRun, OutputFolderRemovedMidJobIsSaid) {
  const std::vector<fs::path> inputs = width_pdfs(3, 80);
  const fs::path out = dir_ / "out";
  testing::FakeHelpers fakes;
  // Any qpdf run deletes the output folder before handing over to the real program, so the folder
  // disappears while the job is under way. The inputs lie outside that folder and survive, which
  // leaves the missing folder as the only cause of failure.
  fakes.add_script("qpdf", "rm -rf " + testing::shell_quoted(out) + "\nexec qpdf \"$@\"\n");
  const jobs::RunResult result = merge(inputs, out / "joined.pdf");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "The folder '" + out.string() + "' is no longer there.");
  EXPECT_TRUE(result.skipped_file_names.empty());
  EXPECT_FALSE(fs::exists(out));
}

// A read-only folder is said to be one; the hidden workspace is never named.
TEST_F(PdfMergeRun, AReadOnlyFolderIsSaidToBeOne) {
  const std::vector<fs::path> inputs = width_pdfs(2, 80);
  const fs::path out = dir_ / "out";
  fs::create_directories(dir_ / "source");
  const testing::ScopedMount mount = testing::ScopedMount::read_only_bind(dir_ / "source", out);
  // Mounting needs rights that many systems do not grant, so a refusal skips the test instead of
  // failing it. The inputs were written outside the mount and stay readable either way.
  if (!mount.is_mounted()) {
    GTEST_SKIP() << mount.refusal();
  }
  const jobs::RunResult result = merge(inputs, out / "joined.pdf");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Could not write '" + (out / "joined.pdf").string() +
                                "': the folder '" + out.string() + "' is read-only.");
  EXPECT_TRUE(testing::file_names_in(out).empty());
}

// A PDF qpdf cannot read but Ghostscript repairs (here: its table and trailer cut off) is
// combined from a repaired copy, and its line says so.
TEST_F(PdfMergeRun, CombinesARepairableFileFromARepairedCopy) {
  testing::write_width_pdf(dir_ / "a.pdf", {111});
  testing::write_width_pdf(dir_ / "whole.pdf", {222, 223});
  const std::string whole = testing::read_file(dir_ / "whole.pdf");
  // Cuts at the first "xref", which removes the table and everything after it but leaves the page
  // objects whole. Were the word absent, substr would copy the entire file, and the next assertion
  // would catch that because qpdf would accept it.
  testing::write_file(dir_ / "cut.pdf", whole.substr(0, whole.find("xref")));
  ASSERT_FALSE(testing::qpdf_accepts(dir_ / "cut.pdf"));
  const fs::path output = dir_ / "joined.pdf";
  const jobs::RunResult result = merge({dir_ / "a.pdf", dir_ / "cut.pdf"}, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, (std::vector<std::string>{"a.pdf", "cut.pdf"}));
  EXPECT_TRUE(result.skipped_file_names.empty());
  // The notes run parallel to file_names: the empty string belongs to a.pdf, which needed no
  // repair, and the second entry to cut.pdf.
  EXPECT_EQ(result.file_notes,
            (std::vector<std::string>{"", "It was damaged: a repaired copy was combined, which "
                                          "may lack its links and form fields."}));
  EXPECT_EQ(testing::pdf_page_widths(output), (std::vector<int>{111, 222, 223}));
  EXPECT_TRUE(testing::qpdf_accepts(output));
}

// A file without a page adds none: it is left out with its reason, where Ghostscript's copy of
// it would be one blank page.
TEST_F(PdfMergeRun, LeavesOutAFileWithoutPages) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    const char* reason;
  };
  const Case cases[] = {
      {.name = "an empty list of pages",
       .objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
       .reason = "This PDF has no pages."},
      {.name = "no list of pages",
       .objects = {"<< /Type /Catalog >>"},
       .reason = "This PDF is damaged: its list of pages cannot be read."},
  };
  testing::write_width_pdf(dir_ / "a.pdf", {111});
  testing::write_width_pdf(dir_ / "b.pdf", {112});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same empty.pdf, while the output is named after the case. A shared
    // output name would be taken by the second round and the result would be saved under a
    // different name.
    testing::write_file(dir_ / "empty.pdf", testing::assemble_pdf(c.objects));
    const fs::path output = dir_ / (std::string(c.name) + ".pdf");
    const jobs::RunResult result =
        merge({dir_ / "a.pdf", dir_ / "empty.pdf", dir_ / "b.pdf"}, output);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.file_names, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"empty.pdf"});
    EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{c.reason});
    // Both forms mean that there is nothing to say: no list at all, or one empty note for each of
    // the two combined files.
    EXPECT_TRUE(result.file_notes.empty() ||
                result.file_notes == std::vector<std::string>(2, ""));
    EXPECT_EQ(testing::pdf_page_widths(output), (std::vector<int>{111, 112}));
  }
}

TEST_F(PdfMergeRun, LeavesOutTheDamagedFileAmongTen) {
  std::vector<fs::path> inputs = width_pdfs(10, 201);
  // Index 5 is p006.pdf, whose page would have been 206 wide. That is the one width absent from
  // the expected list below, so the nine other files must keep their order around the gap.
  testing::write_damaged_pdf(inputs[5]);
  const fs::path output = dir_ / "joined.pdf";
  const jobs::RunResult result = merge(inputs, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.summary, "Combined 9 item(s) into one PDF.");
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"p006.pdf"});
  EXPECT_EQ(testing::pdf_page_widths(output),
            (std::vector<int>{201, 202, 203, 204, 205, 207, 208, 209, 210}));
  EXPECT_TRUE(testing::qpdf_accepts(output));
}

// More files than one command line takes: one qpdf run with the page list in an argument file,
// which writes the bytes of one plain qpdf run over the same files (its /ID apart). A name
// that cannot be a line of that file, or a refused run, takes the batches of at most 64 files
// instead.
TEST_F(PdfMergeRun, ManyInputsJoinInOneRunUnlessTheyCannot) {
  struct Case {
    const char* name;
    // The default of -1 matches no index in the loop below, so a case that leaves it out gets no
    // such input.
    int line_break_at = -1;  // this input's name gets a line break
    int damaged_at = -1;
    std::vector<std::string> expected_joins;  // the first joins; any after them take batches
  };
  // A line break rules out the argument file, so 130 inputs go in batches of 64, 64 and 2, and a
  // last run joins the three batch files. The damaged input is found only when the single run over
  // all 130 is refused, so that run still comes first in its log.
  const Case cases[] = {
      {.name = "one run", .expected_joins = {"file 130"}},
      {.name = "a name with a line break", .line_break_at = 70,
       .expected_joins = {"args 64", "args 64", "args 2", "args 3"}},
      {.name = "a damaged input", .damaged_at = 100, .expected_joins = {"file 130"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    fs::create_directories(folder);
    std::vector<fs::path> inputs;
    std::vector<int> expected_widths;
    for (int i = 0; i < 130; ++i) {
      std::string name = numbered("p", i);
      if (i == c.line_break_at) {
        name.insert(1, "\n");
      }
      inputs.push_back(folder / name);
      // The damaged file adds no expected width, so the list has 129 entries in that case. Names
      // count from 0 here, unlike in width_pdfs, so index 100 is p100.pdf.
      if (i == c.damaged_at) {
        testing::write_damaged_pdf(inputs.back());
      } else {
        testing::write_width_pdf(inputs.back(), {300 + i});
        expected_widths.push_back(300 + i);
      }
    }
    const fs::path output = folder / "out" / "many.pdf";
    // Created anew in each round, so the log holds the runs of one case only. It must exist before
    // the merge starts, or the joins would go unrecorded.
    QpdfRunLog runs;
    const jobs::RunResult result = merge(inputs, output);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(testing::pdf_page_widths(output), expected_widths);
    EXPECT_TRUE(testing::qpdf_accepts(output));
    EXPECT_EQ(file_names_in(output.parent_path()), std::vector<std::string>{"many.pdf"})
        << "the workspace and its argument file removed";

    // Read before the reference run further down, which also passes --pages and would otherwise be
    // able to show up as a join of its own.
    const std::vector<std::string> joins = runs.joins();
    ASSERT_GE(joins.size(), c.expected_joins.size());
    EXPECT_EQ(std::vector<std::string>(joins.begin(), joins.begin() + c.expected_joins.size()),
              c.expected_joins);
    // After a refused single run the remaining joins must all be batches on the command line.
    // Their number is left open; only a second attempt through the argument file would fail here.
    for (std::size_t i = c.expected_joins.size(); i < joins.size(); ++i) {
      EXPECT_TRUE(joins[i].starts_with("args ")) << joins[i];
    }
    if (c.damaged_at >= 0) {
      EXPECT_EQ(result.output_count, 129);
      EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{numbered("p", c.damaged_at)});
      EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{"This file is not a PDF."});
      continue;
    }
    EXPECT_EQ(result.output_count, 130);
    EXPECT_TRUE(result.skipped_file_names.empty());
    if (c.line_break_at >= 0) {
      continue;  // the batches join twice: qpdf then orders stream keys as it read them
    }
    // Builds by hand the run that the argument file stands for, with the same options and the same
    // page range per file. Paths are quoted because the case's folder name contains a space.
    std::string plain = "qpdf --warning-exit-0 --empty --pages";
    for (const fs::path& input : inputs) {
      plain += " " + testing::shell_quoted(input) + " 1-z";
    }
    const fs::path reference = folder / "reference.pdf";
    ASSERT_EQ(testing::run_shell(plain + " -- " + testing::shell_quoted(reference)).exit_code, 0);
    // Compares inside EXPECT_TRUE so that a difference does not print two whole PDFs into the test
    // log, as EXPECT_EQ would.
    EXPECT_TRUE(without_pdf_id(output) == without_pdf_id(reference))
        << "the same bytes as one plain qpdf run, /ID apart";
  }
}

// Paths near the system's limit leave room for five files per command line: 30 inputs go
// through the argument file in one run, or, when one name cannot be a line of it, make six
// batch files, which must be reduced once more before the final join.
TEST_F(PdfMergeRun, LongPathsGoThroughOneRunOrReduceLevels) {
  fs::path deep = dir_.path();
  // Each round adds a slash and 200 letters, 201 bytes, and stops so that at least 10 letters are
  // left for the last folder. From 3300 bytes, for example, 99 letters and a slash reach 3400.
  // Splitting the path this way keeps each folder name under the usual limit of 255 bytes.
  while (deep.string().size() + 201 <= 3389) {
    deep /= std::string(200, 'd');
  }
  deep /= std::string(3399 - deep.string().size(), 'e');  // exactly 3400 bytes
  ASSERT_EQ(deep.string().size(), 3400U);
  fs::create_directories(deep);
  struct Case {
    const char* name;
    // Replaces the name of input 0 only. Both versions are eight bytes long, so the line break
    // changes how the files are joined without changing how many fit on a command line.
    const char* first_name;
    std::vector<std::string> expected_joins;
  };
  // With five files per run, 30 inputs make six batch files, one too many for a final join. A
  // second level turns those into a batch of five and a batch of one, and the last run joins these
  // two: seven runs of five, then one, then two.
  const Case cases[] = {
      {.name = "one run", .first_name = "p000.pdf", .expected_joins = {"file 30"}},
      {.name = "a name with a line break", .first_name = "p\n00.pdf",
       .expected_joins = {"args 5", "args 5", "args 5", "args 5", "args 5", "args 5", "args 5",
                          "args 1", "args 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> inputs;
    std::vector<int> expected;
    for (int i = 0; i < 30; ++i) {
      inputs.push_back(deep / (i == 0 ? std::string(c.first_name) : numbered("p", i)));
      testing::write_width_pdf(inputs.back(), {400 + i});
      expected.push_back(400 + i);
    }
    // Checks the assumption behind the expected joins: with a target inside a workspace in this
    // folder, exactly five inputs fit. If the limit changes, this fails first and points at the
    // path length rather than at the merge.
    ASSERT_EQ(
        merge_batch_size(inputs, 0, deep / ".joined-merge-temp" / "merge-batch-probe-000.pdf"),
        5U);
    const fs::path output = deep / "joined.pdf";
    QpdfRunLog runs;
    const jobs::RunResult result = merge(inputs, output);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(testing::pdf_page_widths(output), expected);
    EXPECT_TRUE(testing::qpdf_accepts(output));
    EXPECT_EQ(runs.joins(), c.expected_joins);
    for (const std::string& name : file_names_in(deep)) {
      EXPECT_EQ(name.find("merge-temp"), std::string::npos) << name << " left behind";
    }
    // Both cases use the same deep folder. A leftover joined.pdf would make the next merge pick
    // another name, and the checks would then read the old file.
    fs::remove(output);
    for (const fs::path& input : inputs) {
      fs::remove(input);
    }
  }
}

TEST_F(PdfMergeRun, ReportsSkippedInputsByPosition) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  testing::write_width_pdf(dir_ / "a" / "scan.pdf", {11});
  testing::write_damaged_pdf(dir_ / "b" / "scan.pdf");
  testing::write_width_pdf(dir_ / "c.pdf", {12});
  testing::write_file(dir_ / "bad.png", "not a picture");
  // Needs c.pdf to exist already, since the locked file is made from it. c.pdf itself stays
  // unlocked and is one of the two inputs that get combined.
  ASSERT_TRUE(testing::write_locked_pdf(dir_ / "c.pdf", dir_ / "locked.pdf", "pw"));
  testing::write_file(dir_ / "notes.pdf", "plain words\n");
  const jobs::RunResult result =
      merge({dir_ / "a" / "scan.pdf", dir_ / "bad.png", dir_ / "b" / "scan.pdf", dir_ / "locked.pdf",
             dir_ / "notes.pdf", dir_ / "c.pdf"},
            dir_ / "out.pdf");
  ASSERT_TRUE(result.ok) << result.message;
  // Two inputs share the name scan.pdf; one is combined and the other skipped. A report that
  // matched files by name alone would mix them up. The skipped names follow input order, and the
  // reasons below line up with them by index.
  EXPECT_EQ(result.file_names, (std::vector<std::string>{"scan.pdf", "c.pdf"}));
  EXPECT_EQ(result.skipped_file_names,
            (std::vector<std::string>{"bad.png", "scan.pdf", "locked.pdf", "notes.pdf"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"This picture could not be read.",
                                      "This file is not a PDF.",
                                      "This PDF is protected by a password. Unlock it first "
                                      "with Lock or unlock PDFs.",
                                      "This file is not a PDF."}));
  EXPECT_EQ(testing::pdf_page_widths(dir_ / "out.pdf"), (std::vector<int>{11, 12}));
}

TEST_F(PdfMergeRun, FailuresLeaveNoOutput) {
  std::vector<fs::path> damaged = width_pdfs(3, 10, "d");
  for (const fs::path& path : damaged) {
    testing::write_damaged_pdf(path);
  }
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::string expected;
    // Names and reasons in turn, flattened into one list, so that a single comparison covers both
    // and shows a reason attached to the wrong file.
    std::vector<std::string> skipped;
  };
  const std::string not_pdf = "This file is not a PDF.";
  const std::string not_found = "The file could not be found.";
  // Missing files are reported ahead of damaged ones: the second case passes d001.pdf first, yet
  // gone.pdf leads its list. When all inputs are missing, the message carries no count of skipped
  // files.
  const Case cases[] = {
      {.name = "all damaged", .inputs = damaged,
       .expected = "None of the selected files could be combined (3 file(s) were skipped). "
                   "Check your files and try again.",
       .skipped = {"d001.pdf", not_pdf, "d002.pdf", not_pdf, "d003.pdf", not_pdf}},
      {.name = "one damaged, one missing", .inputs = {damaged[0], dir_ / "gone.pdf"},
       .expected = "None of the selected files could be combined (2 file(s) were skipped). "
                   "Check your files and try again.",
       .skipped = {"gone.pdf", not_found, "d001.pdf", not_pdf}},
      {.name = "all missing", .inputs = {dir_ / "gone.pdf", dir_ / "gone.png"},
       .expected = "None of the selected files could be combined. Check your files and try again.",
       .skipped = {"gone.pdf", not_found, "gone.png", not_found}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / c.name;
    const jobs::RunResult result = merge(c.inputs, out / "joined.pdf");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.expected);
    std::vector<std::string> skipped;
    for (std::size_t i = 0; i < result.skipped_file_names.size(); ++i) {
      skipped.push_back(result.skipped_file_names[i]);
      // The reasons could be fewer than the names. The check avoids reading past the end and puts
      // a visible text in the gap, so the comparison fails with a clear difference.
      skipped.push_back(i < result.skipped_file_reasons.size() ? result.skipped_file_reasons[i]
                                                               : "(no reason)");
    }
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_TRUE(file_names_in(out).empty()) << "no output and no workspace left behind";
  }
}

// On a full disk qpdf answers success for a file cut short: the job fails with the reason and
// leaves neither an output nor its workspace, whether the join was one batch or the one run
// over more files than a command line takes.
TEST_F(PdfMergeRun, FullDiskFailsAndLeavesNothing) {
  const fs::path disk = dir_ / "disk";
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(disk);
  if (!mount.is_mounted()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs: " << mount.refusal();
  }
  struct Case {
    const char* name;
    std::vector<int> page_counts;  // one per file
    // Together with page_counts this sets the size of the join, which must exceed the room on the
    // small disk: 3 pages of 400000 bytes make 1.2 million, and 70 of 20000 make 1.4 million.
    // Seventy files are also more than the 64 of one batch, which sends that case through the
    // argument file.
    int bytes_per_page;
    std::vector<std::string> expected_joins;  // a write cut short is never retried
  };
  const Case cases[] = {
      {.name = "two files", .page_counts = {1, 2}, .bytes_per_page = 400000,
       .expected_joins = {"args 2"}},
      {.name = "seventy files", .page_counts = std::vector<int>(70, 1), .bytes_per_page = 20000,
       .expected_joins = {"file 70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> inputs;
    for (std::size_t i = 0; i < c.page_counts.size(); ++i) {
      // The inputs are written beside the small disk, not on it, so only the merge can run out of
      // space.
      inputs.push_back(dir_ / c.name / numbered("n", static_cast<int>(i)));
      fs::create_directories(inputs.back().parent_path());
      testing::write_noise_pdf(inputs.back(), c.page_counts[i], c.bytes_per_page);
    }
    QpdfRunLog runs;
    const jobs::RunResult result = merge(inputs, disk / "joined.pdf");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "Could not write '" + (disk / "joined.pdf").string() + "': No space left on device.");
    EXPECT_TRUE(file_names_in(disk).empty());
    EXPECT_EQ(runs.joins(), c.expected_joins);
  }
}

TEST_F(PdfMergeRun, NeverTouchesExistingFilesOrFolders) {
  const std::vector<fs::path> inputs = width_pdfs(2, 50);
  const fs::path output = dir_ / "joined.pdf";
  testing::write_file(output, "an earlier file");
  // The folder takes the plain workspace name for joined.pdf, so the job has to work in a
  // differently named one and leave this folder and its contents alone.
  fs::create_directories(dir_ / ".joined-merge-temp");
  testing::write_file(dir_ / ".joined-merge-temp" / "keep.txt", "user data");

  const jobs::RunResult result = merge(inputs, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(testing::read_file(output), "an earlier file");
  EXPECT_EQ(testing::read_file(dir_ / ".joined-merge-temp" / "keep.txt"), "user data");
  // The new name keeps the stem and adds "-cvnl-" and fourteen digits. The digits change from run
  // to run, so the test matches a pattern and takes the real path from the result.
  EXPECT_TRUE(std::regex_match(fs::path(result.output_path).filename().string(),
                               std::regex(R"(joined-cvnl-\d{14}\.pdf)")))
      << result.output_path;
  EXPECT_EQ(testing::pdf_page_widths(result.output_path), (std::vector<int>{50, 51}));
  for (const std::string& name : file_names_in(dir_.path())) {
    // The dash at the end of "merge-temp-" matters: the user's own .joined-merge-temp lacks it and
    // may stay, while a leftover workspace with a suffix would be reported.
    EXPECT_FALSE(name.find("merge-temp-") != std::string::npos) << name << " left behind";
  }
}

// A taken output name without ".pdf" must not slip through by gaining one when made unique.
TEST_F(PdfMergeRun, RefusesATakenOutputThatIsNoPdf) {
  const std::vector<fs::path> inputs = width_pdfs(2, 60);
  testing::write_file(dir_ / "joined", "someone's file");
  const jobs::RunResult result = merge(inputs, dir_ / "joined");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Choose an output PDF file.");
  EXPECT_EQ(file_names_in(dir_.path()), (std::vector<std::string>{"joined", "p001.pdf", "p002.pdf"}));
}

TEST_F(PdfMergeRun, StopDuringAnImportRemovesTheWorkspace) {
  testing::FakeHelpers fakes;
  testing::FakeHelperSpec hanging;
  // Long enough that the picture's import cannot finish by itself before the stop arrives, so the
  // job has to end a helper that is still running.
  hanging.sleep_seconds = 30;
  fakes.add("pdfcpu", hanging);
  testing::write_width_pdf(dir_ / "a.pdf", {10});
  testing::write_file(dir_ / "pic.png", "any");
  jobs::JobContext context;
  // Stops the job from inside its own progress report, at the moment the picture's turn comes,
  // which needs no second thread or timing. The context is captured by reference because the same
  // object is passed to the run; merge() builds its own context and could not be used here.
  context.progress = [&context](const jobs::JobProgress& update) {
    if (update.message == "Processing: pic.png") {
      context.cancel.cancel();
    }
  };
  const jobs::RunResult result =
      run_pdf_merge({.inputs = {dir_ / "a.pdf", dir_ / "pic.png"}, .output = dir_ / "out" / "x.pdf"},
                    context);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  EXPECT_TRUE(file_names_in(dir_ / "out").empty());
}

TEST_F(PdfMergeRun, RunsThroughTheJobRunner) {
  const std::vector<fs::path> inputs = width_pdfs(2, 70);
  jobs::JobRequest request;
  request.tool_id = "pdf_merge";
  request.inputs = inputs;
  request.output = dir_ / "joined.pdf";
  // This option replaces the default "cvnl" in the name chosen when the output is taken, which is
  // why joined.pdf is written beforehand.
  request.options = {{"unique_substring", "mine"}};
  testing::write_file(dir_ / "joined.pdf", "taken");

  // A dry run goes first with the same request and only has to return a plan. The real run then
  // uses a fresh context, whose dry_run is not set.
  jobs::JobContext dry;
  dry.dry_run = true;
  const jobs::RunResult planned = jobs::run_job(request, dry, tool_table());
  EXPECT_TRUE(planned.ok) << planned.message;
  EXPECT_EQ(planned.summary, "Combine 2 input(s) into one PDF.");

  const jobs::RunResult result = jobs::run_job(request, jobs::JobContext{}, tool_table());
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(std::regex_match(fs::path(result.output_path).filename().string(),
                               std::regex(R"(joined-mine-\d{14}\.pdf)")))
      << result.output_path;
  EXPECT_TRUE(testing::qpdf_accepts(result.output_path));
}

TEST(PdfMergeInvoke, WaitJobFinishesWithCheckedOutput) {
  TempDir dir;
  testing::SandboxedApp app;
  testing::write_width_pdf(dir / "a.pdf", {10, 20});
  testing::write_width_pdf(dir / "b.pdf", {30});
  ASSERT_TRUE(testing::write_small_jpeg(dir / "c.jpg"));
  const fs::path output = dir / "out" / "all.pdf";
  // The whole request travels as JSON, so paths are passed as strings. The output name is free,
  // and the result must therefore report exactly the requested path without a suffix.
  const Json request = {{"tool_id", "pdf_merge"},
                        {"inputs", {(dir / "a.pdf").string(), (dir / "c.jpg").string(),
                                    (dir / "b.pdf").string()}},
                        {"visual_inputs", Json::array()}, {"urls", Json::array()},
                        {"output", output.string()}, {"dry_run", false},
                        {"options", Json::object()}};
  const Json snapshot = testing::start_job_and_wait(request);
  ASSERT_TRUE(snapshot.is_object());
  EXPECT_EQ(snapshot["state"], "finished");
  EXPECT_EQ(snapshot["result"]["output_path"], output.string());
  // Two pages from a.pdf, one for the picture and one from b.pdf. Only the count is checked here;
  // the order of pages is covered by the fixture tests above.
  EXPECT_EQ(testing::pdf_page_widths(output).size(), 4U);
  EXPECT_TRUE(testing::qpdf_accepts(output));
}

}  // namespace
}  // namespace corvanthel::tools
