// Output names of one PDF job: what is on disk, what the job planned and what its inputs are;
// reasons in the user's words; damaged files worked alike by every PDF tool.
// real_helpers: PdfDamagedFileTest
#include "core/tools/pdf/pdf_batch.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/text.hpp"
#include "core/tools/common/tool_paths.hpp"
#include "core/tools/pdf/pdf_compress.hpp"
#include "core/tools/pdf/pdf_merge.hpp"
#include "core/tools/pdf/pdf_split.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/pdf_merge_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Exercises the helpers that PDF jobs share, then the tools built on them, with real files in a
// fresh temporary folder for each test. The first tests cover the path side: placing outputs
// around files, links and inputs, expanding picks into file and root pairs, and deriving suffixed
// names. The next ones cover judging a file: whether a written PDF is whole, and which sentence
// explains a failure, drawn from both the file and the helper's output. The damaged-file tests
// then send the same bytes through compress, split and merge and compare the outcomes. Most tests
// are tables of cases, with SCOPED_TRACE naming the failing row.
TEST(JobOutputPlacerTest, NamesAgainstDiskPlannedAndInputs) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;  // files made before the plan
    std::vector<std::pair<std::string, std::string>> hard_links;  // (new name, existing file)
    // The target is stored as written and resolves from the link's own folder, so "x.pdf" under
    // "out/y.pdf" means out/x.pdf.
    std::vector<std::pair<std::string, std::string>> links;       // (new name, target)
    std::vector<std::string> inputs;
    // True keeps every name already on disk. False lets an output replace a file that was there,
    // but still not an input of the job or an output planned earlier in it.
    bool unique_names = true;
    // Decides when two planned outputs collide under overwrite. With out/y.pdf linking to
    // out/x.pdf, same_file renames the second to y-cvnl-T.pdf, while same_path lets both names
    // stand.
    PlannedOutputMatch match = PlannedOutputMatch::same_path;
    // Placed in this order by one placer, so an earlier entry can take the name a later one wants.
    std::vector<std::string> wanted;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {.name = "names that differ only in case are two names",
       .existing = {"Report.pdf"},
       .wanted = {"report.pdf", "REPORT.pdf", "Report.pdf"},
       .expected = {"report.pdf", "REPORT.pdf", "Report-cvnl-T.pdf"}},
      {.name = "a numbered candidate already on disk is passed over",
       .existing = {"r.pdf", "r-cvnl-T.pdf"},
       .wanted = {"r.pdf", "r.pdf"},
       .expected = {"r-cvnl-T-2.pdf", "r-cvnl-T-3.pdf"}},
      {.name = "a wanted name that is another output's candidate",
       .existing = {"r.pdf"},
       .wanted = {"r-cvnl-T.pdf", "r.pdf", "r-cvnl-T-2.pdf"},
       .expected = {"r-cvnl-T.pdf", "r-cvnl-T-2.pdf", "r-cvnl-T-2-cvnl-T.pdf"}},
      {.name = "a dangling link holds its name",
       .links = {{"r.pdf", "missing.pdf"}},
       .wanted = {"r.pdf"},
       .expected = {"r-cvnl-T.pdf"}},
      {.name = "outputs in a folder that is not there yet",
       .wanted = {"new/r.pdf", "new/r.pdf"},
       .expected = {"new/r.pdf", "new/r-cvnl-T.pdf"}},
      {.name = "overwrite replaces what was there, once per job",
       .existing = {"r.pdf"},
       .unique_names = false,
       .wanted = {"r.pdf", "r.pdf"},
       .expected = {"r.pdf", "r-cvnl-T.pdf"}},
      {.name = "overwrite still passes over a numbered candidate on disk",
       .existing = {"r.pdf", "r-cvnl-T.pdf"},
       .unique_names = false,
       .wanted = {"r.pdf", "r.pdf"},
       .expected = {"r.pdf", "r-cvnl-T-2.pdf"}},
      {.name = "overwrite never lands on an input of the job",
       .existing = {"in/a.pdf", "in/b.pdf"},
       .inputs = {"in/a.pdf", "in/b.pdf"},
       .unique_names = false,
       .wanted = {"in/b.pdf"},
       .expected = {"in/b-cvnl-T.pdf"}},
      {.name = "overwrite never lands on a hard link of an input",
       .existing = {"in/a.pdf"},
       .hard_links = {{"out/a.pdf", "in/a.pdf"}},
       .inputs = {"in/a.pdf"},
       .unique_names = false,
       .wanted = {"out/a.pdf"},
       .expected = {"out/a-cvnl-T.pdf"}},
      {.name = "overwrite, matched as files: two names of one file are one output",
       .existing = {"out/x.pdf"},
       .links = {{"out/y.pdf", "x.pdf"}},
       .unique_names = false,
       .match = PlannedOutputMatch::same_file,
       .wanted = {"out/x.pdf", "out/y.pdf"},
       .expected = {"out/x.pdf", "out/y-cvnl-T.pdf"}},
      {.name = "overwrite, matched as paths: two names of one file are two outputs",
       .existing = {"out/x.pdf"},
       .links = {{"out/y.pdf", "x.pdf"}},
       .unique_names = false,
       .wanted = {"out/x.pdf", "out/y.pdf"},
       .expected = {"out/x.pdf", "out/y.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    for (const std::string& name : c.existing) {
      testing::write_file(temp / name, "x");
    }
    // create_hard_link takes the existing file first, the reverse of the pair's order. The new
    // name may lie in a folder no earlier step made, such as out, so its parent is created here.
    for (const auto& [name, file] : c.hard_links) {
      fs::create_directories((temp / name).parent_path());
      fs::create_hard_link(temp / file, temp / name);
    }
    // Links come after the files because their folders are not created here: out/y.pdf needs the
    // out folder that writing out/x.pdf brought about.
    for (const auto& [name, target] : c.links) {
      fs::create_symlink(target, temp / name);
    }
    std::vector<PickedPdf> inputs;
    for (const std::string& name : c.inputs) {
      inputs.push_back({.file = temp / name, .root = (temp / name).parent_path()});
    }
    // A new placer for each case, since it remembers what it has planned. The label is given with
    // spaces around it, yet the expected names hold plain "-cvnl-T", so the padding must not reach
    // a file name.
    JobOutputPlacer placer(inputs, c.unique_names, c.match, " cvnl ", "T");
    std::vector<std::string> placed;
    // Take r.pdf on disk and the wanted names r-cvnl-T.pdf, r.pdf, r-cvnl-T-2.pdf. The first is
    // free and kept. The second is on disk and its first candidate is now planned, so it becomes
    // r-cvnl-T-2.pdf. The third finds that name planned and gets the suffix after its own stem:
    // r-cvnl-T-2-cvnl-T.pdf.
    for (const std::string& name : c.wanted) {
      // lexically_relative works on the text alone. Resolving links here would turn out/y.pdf into
      // out/x.pdf and hide which name was chosen.
      placed.push_back(placer.place(temp / name).lexically_relative(temp.path()).string());
    }
    EXPECT_EQ(placed, c.expected);
  }
}

TEST(JobOutputPlacerTest, NamesInputAsNamesSameFileDoes) {
  // One file is given several names: itself, a hard link, a symbolic link and a path through a
  // linked folder. Comparing path texts would miss these, and a job could then write over its own
  // input.
  TempDir temp;
  testing::write_file(temp / "in" / "a.pdf", "x");
  fs::create_hard_link(temp / "in" / "a.pdf", temp / "in" / "hard.pdf");
  fs::create_symlink("a.pdf", temp / "in" / "soft.pdf");
  fs::create_directory_symlink(temp / "in", temp / "in-link");
  const fs::path input = temp / "in" / "a.pdf";
  struct Case {
    const char* name;
    // An output that does not exist yet, or whose folder does not, must give a plain false and not
    // an error. The row with A.pdf counts on a file system that tells case apart.
    fs::path output;
    bool is_input;
  };
  const Case cases[] = {
      {.name = "the same path", .output = input, .is_input = true},
      {.name = "the same path spelled with doubled separators",
       .output = (temp / "in").string() + "//a.pdf", .is_input = true},
      {.name = "a hard link", .output = temp / "in" / "hard.pdf", .is_input = true},
      {.name = "a symbolic link", .output = temp / "in" / "soft.pdf", .is_input = true},
      {.name = "through a linked folder", .output = temp / "in-link" / "a.pdf", .is_input = true},
      {.name = "through ..", .output = temp / "in" / ".." / "in" / "a.pdf", .is_input = true},
      {.name = "a name not there", .output = temp / "in" / "b.pdf", .is_input = false},
      {.name = "a folder not there", .output = temp / "none" / "a.pdf", .is_input = false},
      {.name = "spelled in other case", .output = temp / "in" / "A.pdf", .is_input = false},
  };
  // The placer gets no inputs because names_input is handed the input to compare with; the answer
  // must come from the two paths alone.
  JobOutputPlacer placer({}, true, PlannedOutputMatch::same_path, "cvnl", "T");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placer.names_input(c.output, input), c.is_input);
  }
}

// Many picks from one folder are told apart from picked folders through one listing; the
// answer is the one each pick gets alone, with the listing refused too.
TEST(ExpandPickedPdfsTest, LongRunOfPicksExpandsAsEachPickAlone) {
  TempDir temp;
  const fs::path docs = temp / "docs";
  std::vector<fs::path> picked;
  // Starting at 100 keeps three digits in every name, f100.pdf to f179.pdf, so text order and
  // number order agree.
  for (int i = 0; i < 80; ++i) {
    const fs::path file = docs / ("f" + std::to_string(100 + i) + ".pdf");
    testing::write_file(file, "%PDF-1.4\n");
    picked.push_back(file);
  }
  // inner.pdf and far.pdf are not picked themselves; they can be reached only by walking a picked
  // folder, one directly and one through a link.
  testing::write_file(docs / "sub" / "inner.pdf", "%PDF-1.4\n");
  testing::write_file(temp / "elsewhere" / "far.pdf", "%PDF-1.4\n");
  fs::create_directory_symlink(temp / "elsewhere", docs / "to-folder");
  fs::create_symlink(docs / "f100.pdf", docs / "to-file.pdf");
  fs::create_symlink(docs / "missing.pdf", docs / "dangling.pdf");
  // A pipe has a PDF's name but is no regular file, and opening one for reading waits until a
  // writer appears. An expansion that opened it would hang this test.
  ASSERT_EQ(::mkfifo((docs / "pipe.pdf").c_str(), 0600), 0);
  // These eight mix real folders, links to a folder and to a file, a dangling link, names that are
  // not there, the pipe and the folder of the picks itself. A listing has to sort each into file
  // or folder just as a look at that one path would.
  for (const char* name : {"sub", "to-folder", "to-file.pdf", "dangling.pdf", "missing.pdf",
                           "pipe.pdf", "F100.pdf", "."}) {
    picked.push_back(docs / name);
  }
  std::sort(picked.begin(), picked.end());

  // The reference answer: each pick expanded in a call of its own, where there is no run of
  // neighbours to share a listing.
  std::vector<std::pair<std::string, std::string>> alone;
  for (const fs::path& item : picked) {
    auto one = expand_picked_pdfs({item}, PickedFileRule::as_picked);
    ASSERT_TRUE(one.ok()) << one.error();
    for (const PickedPdf& entry : *one) {
      alone.emplace_back(entry.file.string(), entry.root.string());
    }
  }
  // Compared as paths, part by part, because plain text order differs: "a-b" sorts before "a/b" as
  // text, but after it as a path. The stable sort leaves entries with equal paths in the order of
  // their picks.
  std::stable_sort(alone.begin(), alone.end(), [](const auto& a, const auto& b) {
    return fs::path(a.first).compare(fs::path(b.first)) < 0;
  });
  // Without this, the comparison below could pass even if both ways ignored the folders. There are
  // 88 picks, so more than 88 entries means that folders were opened up.
  ASSERT_GT(alone.size(), picked.size());  // the picked folders added their PDFs

  // The second pass takes the listing away, so the expansion has to reach the same entries without
  // it, in the same order and with the same roots.
  for (const bool refuses_listing : {false, true}) {
    SCOPED_TRACE(refuses_listing ? "listing refused" : "listed");
    // Only the folder of the picks is refused: the picked folders are still walked.
    testing::ScopedFileFault refuse([refuses_listing, &docs](platform::FileOperation operation,
                                                             const fs::path& path) {
      // The pick "docs/." is not equal to docs when compared as a path, so a walk that starts from
      // that spelling is not refused by this test.
      const bool is_refused =
          refuses_listing && operation == platform::FileOperation::list && path == docs;
      // Error number 0 lets the operation go ahead; only the chosen listing fails, with EACCES.
      return platform::FileFault{.error_number = is_refused ? EACCES : 0};
    });
    auto together = expand_picked_pdfs(picked, PickedFileRule::as_picked);
    ASSERT_TRUE(together.ok()) << together.error();
    std::vector<std::pair<std::string, std::string>> got;
    for (const PickedPdf& entry : *together) {
      got.emplace_back(entry.file.string(), entry.root.string());
    }
    EXPECT_EQ(got, alone);
  }
}

// The names are made from the path's text; path::parent_path, stem and extension are the rule.
TEST(PdfOutputNamesTest, SuffixedNameAndParentFollowPathParts) {
  // Shapes where a split by hand easily goes wrong: leading, trailing and doubled dots, doubled or
  // trailing slashes, a byte that is not UTF-8, and a backslash, which is an ordinary character in
  // a POSIX name.
  const char* texts[] = {
      "a.pdf",       "docs/a.pdf",  "/a.pdf",     "/docs/sub/Scan.PDF", "docs/.pdf",
      "docs/a.",     "docs/a..pdf", "docs/..",    "docs/.",             "..",
      ".",           "docs//a.pdf", "docs/",      "//a.pdf",            "a",
      "docs/.x",     "docs/..x",    "a.tar.gz",   "docs/\xff.pdf",      "d\\e/f.pdf",
      "./a.pdf",     "/",           "",           "docs/a.pdf.",        "docs/ a .pdf",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const fs::path file(text);
    // The stem is empty only where the path has no file name, as in "docs/", "/" and "", which
    // give output-small.pdf. A dot file keeps its name as the stem: "docs/.pdf" becomes
    // docs/.pdf-small.pdf.
    const std::string stem =
        file.stem().empty() ? std::string("output") : text::path_to_text(file.stem());
    std::string extension = text::path_to_text(file.extension());
    // The extension carries its dot, which is dropped because one is added again below. For
    // "docs/a." the extension is just ".", so nothing is left after it and the result is
    // docs/a-small. with its final dot.
    extension = extension.empty() ? std::string("pdf") : extension.substr(1);
    const fs::path expected = file.parent_path() / (stem + "-small." + extension);
    // native() compares the exact text. Comparing the paths themselves would treat "docs//a.pdf"
    // and "docs/a.pdf" as equal and let a stray separator through.
    EXPECT_EQ(suffixed_pdf_path(file, "-small").native(), expected.native());
    // No value means the function leaves the text to the full path rules; whenever it does answer,
    // it must agree with parent_path.
    if (const std::optional<std::string_view> parent = plain_parent_text(text)) {
      EXPECT_EQ(*parent, file.parent_path().native());
    }
  }
  // The loop accepts a missing answer for every text, so these two lines pin down one that must be
  // given and one that must not. A bare file name yields no value, not an empty one.
  EXPECT_EQ(plain_parent_text("docs/a.pdf"), std::optional<std::string_view>("docs"));
  EXPECT_EQ(plain_parent_text("a.pdf"), std::nullopt);
}

// What qpdf writes is whole; every way a write can stop short is refused, in a classic
// cross-reference table and in a cross-reference stream alike, and the refusal names the
// output the file was written for.
TEST(WholePdfCheckTest, RefusesEveryCutOfAWrittenPdf) {
  TempDir temp;
  testing::write_text_pdf(temp / "source.pdf", 4);
  // With "disable" qpdf writes the classic table; with "generate" it packs objects into streams,
  // which need a cross-reference stream.
  for (const char* streams : {"disable", "generate"}) {
    SCOPED_TRACE(streams);
    const fs::path written = temp / (std::string(streams) + ".pdf");
    ASSERT_EQ(testing::run_shell("qpdf --object-streams=" + std::string(streams) + " " +
                                 (temp / "source.pdf").string() + " " + written.string())
                  .exit_code,
              0);
    // The uncut file has to pass first, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE(check_whole_pdf(written, temp / "out.pdf").ok());
    const std::string bytes = testing::read_file(written);
    const std::size_t middle = bytes.size() / 2;
    // The last cut drops 40 bytes before the middle, so the header and the ending are both intact
    // and everything after the gap lies 40 bytes too early. A check of the two ends alone would
    // accept it. The cut before it stops just short of the final %%EOF, leaving the rest of the
    // ending in place.
    const struct {
      const char* name;
      std::string bytes;
    } cuts[] = {
        {"empty", ""},
        {"header only", bytes.substr(0, 9)},
        {"half", bytes.substr(0, middle)},
        {"all but the last line", bytes.substr(0, bytes.rfind("%%EOF"))},
        {"a block lost in the middle", bytes.substr(0, middle - 40) + bytes.substr(middle)},
    };
    for (const auto& cut : cuts) {
      SCOPED_TRACE(cut.name);
      testing::write_file(temp / "cut.pdf", cut.bytes);
      // The first path is the file examined and the second only supplies the name for the message,
      // so the user reads about out.pdf and not about cut.pdf.
      const Result<void> checked = check_whole_pdf(temp / "cut.pdf", temp / "out.pdf");
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), "Could not write '" + (temp / "out.pdf").string() +
                                     "': the written PDF is incomplete.");
    }
  }
  // A written file that is not there at all is refused as well.
  EXPECT_FALSE(check_whole_pdf(temp / "missing.pdf", temp / "out.pdf").ok());
}

// A skipped file's reason in the user's words: a password only where opening the file takes
// one, else the kind of damage, else the helper's first error line without its warnings and
// with the user's file named in place of any path.
TEST(PdfSkipReasonTest, SaysWhyInTheUsersWords) {
  TempDir temp;
  testing::write_text_pdf(temp / "plain.pdf", 1);
  testing::write_file(temp / "notes.pdf", "plain words\n");
  ASSERT_TRUE(testing::write_locked_pdf(temp / "plain.pdf", temp / "locked.pdf", "pw"));
  ASSERT_TRUE(testing::write_restricted_pdf(temp / "plain.pdf", temp / "restricted.pdf", "owner"));
  const std::string protected_reason =
      "This PDF is protected by a password. Unlock it first with Lock or unlock PDFs.";
  std::string odd = testing::read_file(temp / "plain.pdf");
  // Gives the trailer an /Encrypt key whose value is the number 5, where the format wants a
  // dictionary. The text names encryption, though no password could open anything.
  odd.replace(odd.find("/Root"), 5, "/Encrypt 5 /Root");
  testing::write_file(temp / "odd-encrypt.pdf", odd);
  // Each row pairs a file's real state with what a helper printed, and either may decide. For
  // locked.pdf the file wins even when the helper says nothing of a password. For plain.pdf the
  // helper's words decide: warning lines are passed over, the program's name is dropped and every
  // path becomes plain.pdf. The "trailer park" row keeps a word in a folder name from being taken
  // for the missing trailer.
  const struct {
    // missing.pdf is deliberately never written above, so that its row meets a file that cannot be
    // opened.
    const char* file;
    std::string helper_text;
    std::string reason;
  } cases[] = {
      {"missing.pdf", "qpdf: missing.pdf: No such file", "The file could not be opened."},
      {"notes.pdf", "qpdf: notes.pdf: can't find PDF header", "This file is not a PDF."},
      {"locked.pdf", "qpdf: locked.pdf: invalid password", protected_reason},
      {"locked.pdf", "Error: something else went wrong", protected_reason},
      // Encrypted, but it opens without a password: whatever the helper said, no password.
      {"restricted.pdf", "pdfcpu: '/tmp/w/restricted.pdf' is encrypted and needs a password",
       "This PDF's encryption could not be read."},
      {"restricted.pdf", "", "This PDF could not be read. It may be damaged."},
      {"plain.pdf",
       "WARNING: plain.pdf: file is damaged\nqpdf: plain.pdf: unable to find trailer\nmore",
       "This PDF is damaged: its table of contents cannot be found."},
      {"plain.pdf",
       "pdfcpu: cannot read '/tmp/corvanthel-1/work/x.pdf': unable to find trailer dictionary "
       "while recovering damaged file",
       "This PDF is damaged: its table of contents cannot be found."},
      {"plain.pdf", "pdfcpu: cannot read '/tmp/corvanthel-1/work/x.pdf': odd object 7",
       "This PDF could not be read: cannot read 'plain.pdf': odd object 7"},
      {"plain.pdf", "qpdf: /home/u/trailer park/x.pdf: odd object 7",
       "This PDF could not be read: plain.pdf: odd object 7"},
      {"plain.pdf", "qpdf: /tmp/w/x.pdf: unable to find /Root dictionary",
       "This PDF is damaged: its catalog cannot be found."},
      {"plain.pdf", "qpdf: /tmp/w/x.pdf (object 110 0): Loop detected in /Pages structure",
       "This PDF is damaged: its list of pages cannot be read."},
      {"plain.pdf", "qpdf: /tmp/w/x.pdf (object 3 0): odd /Kids in /tmp/w/y.pdf",
       "This PDF could not be read: plain.pdf (object 3 0): odd /Kids in plain.pdf"},
      {"plain.pdf", "WARNING: plain.pdf (object 4 0): bad", "This PDF could not be read. It may be damaged."},
      // A C++ library's own words are no reason.
      {"plain.pdf", "qpdf: vector::_M_range_check: __n (which is 0) >= this->size() (which is 0)",
       "This PDF is damaged: its contents cannot be read."},
      {"plain.pdf", "qpdf: std::bad_alloc", "There is not enough memory to work on this PDF."},
      {"plain.pdf",
       "pdfcpu: cannot read '/tmp/w/x.pdf': overflow/underflow converting 18446744073709551616 "
       "to 64-bit integer",
       "This PDF is damaged: a number in it is too large to read."},
      // An encryption entry that is no dictionary needs no password: qpdf says none is needed.
      {"odd-encrypt.pdf",
       "qpdf: odd-encrypt.pdf (trailer, offset 389): /Encrypt in trailer dictionary is not a "
       "dictionary",
       "This PDF's encryption could not be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + c.helper_text);
    EXPECT_EQ(pdf_skip_reason(temp / c.file, c.helper_text), c.reason);
  }
  // A password given and refused is said as such, of the user's file.
  EXPECT_EQ(pdf_failure_reason(temp / "locked.pdf", "qpdf: /tmp/w/x.pdf: invalid password"),
            "The password is not right for 'locked.pdf'.");
}

// A file qpdf counts no page of where Ghostscript draws one (its catalog points at its page, not
// at a list of pages), and one whose encryption entry is no dictionary (no reader needs a
// password for it), are worked alike by Make PDFs Smaller, Split and Combine: never refused as
// having no pages or a password, its page kept.
TEST(PdfDamagedFileTest, EveryToolWorksItAndKeepsItsPage) {
  TempDir temp;
  // The page holds a picture so that compressing has something to shrink; the size comparison
  // below depends on it.
  testing::write_picture_pdf(temp / "picture.pdf", 200);
  const std::string whole = testing::read_file(temp / "picture.pdf");
  struct Case {
    // Also names the case's folder, which keeps the outputs of the two cases apart.
    const char* name;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {.name = "catalog points at the page", .from = "/Pages 2 0 R", .to = "/Pages 3 0 R"},
      {.name = "encryption entry no dictionary", .from = "/Root", .to = "/Encrypt 5 /Root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = temp / c.name;
    fs::create_directories(folder);
    std::string damaged = whole;
    // Only the first match is changed. If the text were not found, replace would throw instead of
    // quietly testing an undamaged file. The /Pages swap keeps the length, so no object moves and
    // the wrong reference is the only damage.
    damaged.replace(damaged.find(c.from), std::string(c.from).size(), c.to);
    testing::write_file(folder / "damaged.pdf", damaged);
    testing::write_width_pdf(folder / "other.pdf", {111});

    jobs::JobRequest compress;
    compress.tool_id = "pdf_compress";
    compress.inputs = {folder / "damaged.pdf"};
    auto compress_options = read_pdf_compress_options(compress);
    // Stops the test here on failure, because the options are dereferenced on the next line.
    ASSERT_TRUE(compress_options.ok());
    const jobs::RunResult compressed = run_pdf_compress(*compress_options, {});
    ASSERT_TRUE(compressed.ok) << compressed.message;
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(compressed.skipped_file_reasons.empty()) << compressed.skipped_file_reasons.front();
    EXPECT_LT(compressed.file_bytes_after.at(0), compressed.file_bytes_before.at(0));
    // No destination was set, so the result is looked for beside the input. qpdf has to count one
    // page in it, even where it counted none in the damaged source.
    EXPECT_EQ(testing::qpdf_page_count(folder / "damaged-compressed.pdf"), 1);

    jobs::JobRequest split;
    split.tool_id = "pdf_split";
    split.inputs = {folder / "damaged.pdf"};
    split.output_dir = folder / "split";
    // Asking for page 1 by number makes the split depend on the page count: a tool that believed
    // in zero pages would find this page out of range.
    split.options = {{"destination_mode", "output_directory"}, {"split_mode", "specific"},
                     {"specific_pages", "1"}};
    auto split_options = read_pdf_split_options(split);
    ASSERT_TRUE(split_options.ok()) << split_options.error();
    const jobs::RunResult pieces = run_pdf_split(*split_options, {});
    ASSERT_TRUE(pieces.ok) << pieces.message;
    // The split succeeds but must tell the user that it worked from a repaired copy; the exact
    // list also rules out any further note.
    EXPECT_EQ(pieces.file_notes, std::vector<std::string>{"It was damaged: a repaired copy was "
                                                          "split, which may lack its links and "
                                                          "form fields."});
    EXPECT_EQ(testing::file_names_in(folder / "split"),
              std::vector<std::string>{"damaged_page-1.pdf"});

    // The sound one-page file goes first and the damaged one second, so a full merge has two
    // pages. The count below would show a page lost without a skip reason.
    const jobs::RunResult joined = run_pdf_merge(
        {.inputs = {folder / "other.pdf", folder / "damaged.pdf"}, .output = folder / "joined.pdf"},
        {});
    ASSERT_TRUE(joined.ok) << joined.message;
    EXPECT_TRUE(joined.skipped_file_reasons.empty()) << joined.skipped_file_reasons.front();
    EXPECT_EQ(testing::qpdf_page_count(folder / "joined.pdf"), 2);
  }
}

// A damaged file that none of the tools can work is refused by each with the same reason.
TEST(PdfDamagedFileTest, EveryToolGivesTheSameReason) {
  TempDir temp;
  testing::write_width_pdf(temp / "other.pdf", {111});
  // This file has two faults, an empty page list and, after the next step, no PDF header. The
  // expected reason shows that the header is the one reported.
  std::string headless = testing::assemble_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  // Five bytes replace five, so the offsets in the file still hold.
  headless.replace(0, 5, "%XYZ-");
  std::string rootless = testing::read_file(temp / "other.pdf");
  // Blanks the 11 characters of the last /Root entry with 11 spaces. The length is unchanged, so
  // the lost catalog is the only damage.
  rootless.replace(rootless.rfind("/Root 1 0 R"), 11, std::string(11, ' '));
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {.name = "no header, no pages", .bytes = headless, .reason = "This file is not a PDF."},
      {.name = "no catalog", .bytes = rootless,
       .reason = "This PDF is damaged: its catalog cannot be found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = temp / c.name;
    fs::create_directories(folder);
    testing::write_file(folder / "damaged.pdf", c.bytes);
    jobs::JobRequest compress;
    compress.tool_id = "pdf_compress";
    compress.inputs = {folder / "damaged.pdf"};
    auto compress_options = read_pdf_compress_options(compress);
    ASSERT_TRUE(compress_options.ok());
    // Comparing the whole list checks that there is exactly one reason, besides its wording.
    EXPECT_EQ(run_pdf_compress(*compress_options, {}).skipped_file_reasons,
              std::vector<std::string>{c.reason});
    jobs::JobRequest split;
    split.tool_id = "pdf_split";
    split.inputs = {folder / "damaged.pdf"};
    split.output_dir = folder / "split";
    split.options = {{"destination_mode", "output_directory"}};
    auto split_options = read_pdf_split_options(split);
    ASSERT_TRUE(split_options.ok()) << split_options.error();
    EXPECT_EQ(run_pdf_split(*split_options, {}).skipped_file_reasons,
              std::vector<std::string>{c.reason});
    // other.pdf is sound and must add no reason, so the single entry can only belong to the
    // damaged file.
    EXPECT_EQ(run_pdf_merge({.inputs = {temp / "other.pdf", folder / "damaged.pdf"},
                             .output = folder / "joined.pdf"},
                            {})
                  .skipped_file_reasons,
              std::vector<std::string>{c.reason});
  }
}

// The key is found wherever it lies, across the blocks the file is read in too; a file without
// it, or one that is not there, holds none.
TEST(HoldsEncryptKeyTest, FindsTheKeyAnywhereInTheFile) {
  TempDir temp;
  // 65536 bytes without a slash, so no part of the filler can be taken for the start of the key.
  const std::string filler(std::size_t{1} << 16, 'x');
  // In "across two blocks" the filler is 65532 bytes long, so "/Enc" ends the first 65536 bytes
  // and "rypt" begins the next; a search that forgot the end of the previous block would miss it.
  // In "near the end" the key starts right at byte 131072. "Cut short" has 7 of the key's 8
  // characters and must not count.
  const struct {
    const char* name;
    std::string bytes;
    bool expected;
  } cases[] = {
      {.name = "plain", .bytes = "%PDF-1.4\ntrailer << /Root 1 0 R >>\n", .expected = false},
      {.name = "near the end", .bytes = filler + filler + "/Encrypt 5 0 R", .expected = true},
      {.name = "across two blocks", .bytes = filler.substr(4) + "/Encrypt 5 0 R", .expected = true},
      {.name = "cut short", .bytes = filler + "/Encryp", .expected = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(temp / "file.pdf", c.bytes);
    EXPECT_EQ(holds_encrypt_key(temp / "file.pdf"), c.expected);
  }
  // A file that cannot be opened gives false, so a caller cannot tell it from a file without the
  // key.
  EXPECT_FALSE(holds_encrypt_key(temp / "missing.pdf"));
}

}  // namespace
}  // namespace corvanthel::tools
