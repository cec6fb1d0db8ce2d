// real_helpers: PdfSplitInvoke PdfSplitRun
#include "core/tools/pdf/pdf_split.hpp"
#include "core/tools/pdf/pdf_split_pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <thread>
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

// Builds the request as the reader receives it, with every option still text. Leaving out the
// output folder gives nullopt, which the in-place cases and the "no output folder" case rely on.
jobs::JobRequest split_request(std::vector<fs::path> inputs,
                               std::map<std::string, std::string> options,
                               std::optional<fs::path> output_dir = std::nullopt) {
  jobs::JobRequest request;
  request.tool_id = "pdf_split";
  request.inputs = std::move(inputs);
  request.output_dir = std::move(output_dir);
  request.options = std::move(options);
  return request;
}

// Reads options that are expected to be valid. A refusal is recorded as a test failure, but the
// helper cannot end the calling test, so it hands back default options and the test goes on. Cases
// that expect the reader to refuse call read_pdf_split_options directly instead.
PdfSplitOptions options_for(std::vector<fs::path> inputs,
                            std::map<std::string, std::string> options,
                            std::optional<fs::path> output_dir = std::nullopt) {
  auto read = read_pdf_split_options(split_request(std::move(inputs), std::move(options),
                                                   std::move(output_dir)));
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return read.ok() ? *read : PdfSplitOptions{};
}

// Progress updates of the latest run, shared by the tests here. It sits at namespace scope so that
// the callback made in recording_context can reach it without capturing anything.
std::vector<jobs::JobProgress> recorded;

// Clears the shared list before handing out a context, so each run that takes a new context starts
// with no updates from the one before. Asking for a second context before reading the list would
// lose the first run's updates.
jobs::JobContext recording_context() {
  recorded.clear();
  jobs::JobContext context;
  context.progress = [](const jobs::JobProgress& update) { recorded.push_back(update); };
  return context;
}

// Pins how forgiving each option is. Mode words ignore case and an unknown word means all pages. A
// count may carry a plus sign, so "+3" gives 3, but " 5" with its leading space falls back to 2.
// The picture switch is stricter: "1" turns it on while "TRUE" leaves it off.
TEST(PdfSplitOptions, ReadsEveryOption) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> input;
    SplitMode mode;
    std::uint32_t per_chunk;
    bool extract;
    bool simple;
  };
  const Case cases[] = {
      {.name = "defaults", .input = {}, .mode = SplitMode::all_pages, .per_chunk = 2,
       .extract = false, .simple = false},
      {.name = "mixed-case every-N",
       .input = {{"split_mode", "Every_N"}, {"pages_per_chunk", "+3"}},
       .mode = SplitMode::every_n_pages, .per_chunk = 3, .extract = false, .simple = false},
      {.name = "unknown mode word", .input = {{"split_mode", "pages"}},
       .mode = SplitMode::all_pages, .per_chunk = 2, .extract = false, .simple = false},
      {.name = "chunk with spaced count",
       .input = {{"split_mode", "chunk"}, {"pages_per_chunk", " 5"}},
       .mode = SplitMode::every_n_pages, .per_chunk = 2, .extract = false, .simple = false},
      {.name = "capital TRUE saves no pictures",
       .input = {{"split_mode", "SPECIFIC"}, {"extract_images", "TRUE"}},
       .mode = SplitMode::specific_pages, .per_chunk = 2, .extract = false, .simple = false},
      {.name = "pictures simply numbered",
       .input = {{"extract_images", "1"}, {"image_name_mode", "Simple_Number"}},
       .mode = SplitMode::all_pages, .per_chunk = 2, .extract = true, .simple = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PdfSplitOptions options = options_for({"a.pdf"}, c.input);
    EXPECT_EQ(options.split_mode, c.mode);
    EXPECT_EQ(options.pages_per_chunk, c.per_chunk);
    EXPECT_EQ(options.extract_images, c.extract);
    EXPECT_EQ(options.simple_number_images, c.simple);
  }
  // A whole number beyond 32 bits is refused, not read as the default.
  for (const char* too_large : {"4294967296", "18446744073709551616", "+99999999999"}) {
    SCOPED_TRACE(too_large);
    // 4294967296 is 2^32, one past the largest 32-bit value, and would become 0 if it were merely
    // cut to 32 bits. 18446744073709551616 is 2^64, which overflows a 64-bit parse as well, so
    // that overflow has to be told apart from text that is no number.
    auto refused = read_pdf_split_options(
        split_request({"a.pdf"}, {{"split_mode", "every_n"}, {"pages_per_chunk", too_large}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Choose at most 4294967295 pages per group.");
  }
  // The limit itself is accepted, so the bound is inclusive. No split mode is set here: the count
  // is read even when all pages are split one by one.
  EXPECT_EQ(options_for({"a.pdf"}, {{"pages_per_chunk", "4294967295"}}).pages_per_chunk,
            4294967295U);
  // An empty selection is refused by the reader, so planning never sees it.
  auto none = read_pdf_split_options(split_request({}, {}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Choose at least one PDF or folder.");
}

// A new folder is the output folder: a folder no file can have is refused there too, as a
// system call would see it cut short.
TEST(PdfSplitOptions, EachFolderModeRefusesAFolderNoFileCanHave) {
  TempDir dir;
  testing::write_width_pdf(dir / "a.pdf", {10});
  for (const char* mode : {"output_directory", "new_folder"}) {
    SCOPED_TRACE(mode);
    const std::map<std::string, std::string> options = {{"destination_mode", mode}};
    // The explicit length of 9 keeps the zero byte and the four letters after it. Built from the
    // literal alone, the string would end at "/out" and be an ordinary folder.
    auto refused = read_pdf_split_options(
        split_request({dir / "a.pdf"}, options, fs::path(std::string("/out\0side", 9))));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("cannot be used as a path"), std::string::npos)
        << refused.error();
    // The same two modes work with a usable folder and give the same pattern, so the refusal above
    // comes from the path and not from the mode. The "%d" stays in the planned name as the place
    // for the page number.
    auto plan = plan_pdf_split(options_for({dir / "a.pdf"}, options, dir / "out"));
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->split_patterns, std::vector<fs::path>{dir / "out" / "a_page-%d.pdf"});
  }
}

// Every input here passes the reader, since options_for would record a failure otherwise, so each
// message comes from planning. That includes a group size of 1, which the reader takes as a number
// and the plan refuses.
TEST(PdfSplitPlan, RefusesWhatCannotBeSplit) {
  TempDir dir;
  testing::write_width_pdf(dir / "five.pdf", {11, 12, 13, 14, 15});
  testing::write_damaged_pdf(dir / "unreadable.pdf");
  testing::write_file(dir / "notes.txt", "x");
  fs::create_directories(dir / "empty");
  const fs::path out = dir / "out";
  struct Case {
    const char* name;
    PdfSplitOptions input;
    std::string expected;
  };
  // A page beyond the end is named by the first one missing: "2,9" on five pages gives 9, and
  // "1-4294967295" gives 6. A missing path that is not a PDF stops the plan, whereas a missing PDF
  // gets through planning and is reported by the run as a skipped file.
  const Case cases[] = {
      {.name = "no output folder", .input = options_for({dir / "five.pdf"}, {}),
       .expected = "Split requires an output folder."},
      {.name = "output folder of separators only",
       .input = options_for({dir / "five.pdf"}, {}, fs::path("//")),
       .expected = "Split requires an output folder."},
      {.name = "only a non-PDF", .input = options_for({dir / "notes.txt"}, {}, out),
       .expected = "Split did not have any PDF files left to process."},
      {.name = "only an empty folder", .input = options_for({dir / "empty"}, {}, out),
       .expected = "No PDF files were found in the selected files and folders."},
      {.name = "missing non-PDF path", .input = options_for({dir / "gone.txt"}, {}, out),
       .expected = "Split input '" + (dir / "gone.txt").string() + "' does not exist."},
      {.name = "groups of one",
       .input = options_for({dir / "five.pdf"}, {{"split_mode", "every_n"}, {"pages_per_chunk", "1"}}, out),
       .expected = "Choose at least 2 pages per group."},
      {.name = "bad page list",
       .input = options_for({dir / "five.pdf"}, {{"split_mode", "specific"}, {"specific_pages", "5-3"}}, out),
       .expected = "Page range '5-3' is backwards. Put the smaller page first."},
      {.name = "page beyond the end",
       .input = options_for({dir / "five.pdf"}, {{"split_mode", "specific"}, {"specific_pages", "2,9"}}, out),
       .expected = "Page 9 is not in 'five.pdf' (that PDF has 5 page(s))."},
      {.name = "huge range beyond the end",
       .input = options_for({dir / "five.pdf"},
                            {{"split_mode", "specific"}, {"specific_pages", "1-4294967295"}}, out),
       .expected = "Page 6 is not in 'five.pdf' (that PDF has 5 page(s))."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_pdf_split(c.input);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), c.expected);
  }
  // A page count that cannot be read is not checked.
  auto unchecked = plan_pdf_split(options_for(
      {dir / "unreadable.pdf"}, {{"split_mode", "specific"}, {"specific_pages", "2,9"}}, out));
  ASSERT_TRUE(unchecked.ok()) << unchecked.error();
  // Zero stands for a page count that is not known. The list "2,9" therefore passes, although the
  // same list is refused for five.pdf above.
  EXPECT_EQ(unchecked->page_counts, std::vector<std::uint32_t>{0});
  EXPECT_FALSE(fs::exists(out)) << "planning writes nothing";
}

// Two plans are made from one set of files: first into an output folder, with clashing names and a
// repeated input, then in place beside the source.
TEST(PdfSplitPlan, ChoosesFoldersAndFreeBaseNames) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "out");
  testing::write_width_pdf(dir / "a" / "scan.pdf", {10});
  testing::write_width_pdf(dir / "b" / "scan.pdf", {10});
  testing::write_width_pdf(dir / "report.pdf", {10, 20, 30});
  // The plan below splits into groups, whose files are named "_chunk-", yet this earlier "_page-1"
  // file is enough to make the base name "report" count as taken.
  testing::write_file(dir / "out" / "report_page-1.pdf", "earlier output");
  testing::write_file(dir / "notes.txt", "x");
  // The last part is matched only as 14 digits, because its value cannot be written down in
  // advance.
  const std::regex stamped(R"(report_cvnl_\d{14})");
  const std::regex scan_stamped(R"(scan_cvnl_\d{14})");

  auto folder_plan = plan_pdf_split(options_for(
      {dir / "report.pdf", dir / "b", dir / "a", dir / "b" / "scan.pdf", dir / "notes.txt"},
      {{"split_mode", "every_n"}}, fs::path((dir / "out").string() + "\\\\")));
  ASSERT_TRUE(folder_plan.ok()) << folder_plan.error();
  // The two backslashes added to the folder are stripped along with any claim to be part of its
  // name, so the root is the plain path.
  EXPECT_EQ(folder_plan->output_root, (dir / "out").string());
  // Folders are replaced by the PDFs inside them, and the list is ordered by path, not by the
  // order of picking. b/scan.pdf was picked by itself and through its folder, and appears once.
  EXPECT_EQ(folder_plan->inputs,
            (std::vector<fs::path>{dir / "a" / "scan.pdf", dir / "b" / "scan.pdf", dir / "report.pdf"}));
  // The size is asserted first because the next lines index the list. Names go out in input order:
  // a/scan.pdf takes "scan", so b/scan.pdf needs a stamped name although no such file is on disk
  // yet, while "report" is stamped because of the earlier file.
  ASSERT_EQ(folder_plan->base_names.size(), 3U);
  EXPECT_EQ(folder_plan->base_names[0], "scan");
  EXPECT_TRUE(std::regex_match(folder_plan->base_names[1], scan_stamped)) << folder_plan->base_names[1];
  EXPECT_TRUE(std::regex_match(folder_plan->base_names[2], stamped)) << folder_plan->base_names[2];
  // Splitting into groups needs the page counts, so they are read while planning. They stand in
  // the same order as the inputs, as the base names and folders do.
  EXPECT_EQ(folder_plan->page_counts, (std::vector<std::uint32_t>{1, 1, 3}));
  EXPECT_EQ(folder_plan->skipped_inputs, std::vector<fs::path>{dir / "notes.txt"});
  EXPECT_EQ(folder_plan->files_discovered, 4U);
  EXPECT_EQ(folder_plan->summary, "Split 3 PDF input(s) using every-N pages.");
  EXPECT_EQ(folder_plan->image_folders[0], fs::path(folder_plan->output_root) / "scan_images");

  // A suffix of blanks counts as none given, so the name gets the default "-split". Simple
  // numbering puts pictures into a plain "images" folder, where the plan above used one named
  // after its PDF. In-place output has no common root, hence the empty output_root at the end.
  auto in_place = plan_pdf_split(options_for(
      {dir / "report.pdf"},
      {{"destination_mode", "in_place"}, {"destination_suffix", "   "},
       {"image_name_mode", "simple"}}));
  ASSERT_TRUE(in_place.ok()) << in_place.error();
  EXPECT_EQ(in_place->folders, std::vector<fs::path>{dir.path()});
  EXPECT_EQ(in_place->base_names, std::vector<std::string>{"report-split"});
  EXPECT_EQ(in_place->split_patterns, std::vector<fs::path>{dir / "report-split_page-%d.pdf"});
  EXPECT_EQ(in_place->image_folders, std::vector<fs::path>{dir / "images"});
  EXPECT_EQ(in_place->page_counts, std::vector<std::uint32_t>{0}) << "all pages never probes";
  EXPECT_EQ(in_place->output_root, "");
}

// Runs each mode on the same five pages and compares the files, the result and the progress
// updates. The input's page widths run from 101 to 105, so a width tells which source page ended
// up in which piece.
TEST(PdfSplitRun, WritesTheChosenPagesAndGroups) {
  TempDir dir;
  testing::write_width_pdf(dir / "report.pdf", {101, 102, 103, 104, 105});
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    // A map keeps its keys sorted, so the names collected from it below are in the order in which
    // the folder listing is compared.
    std::map<std::string, std::vector<int>> expected;  // file -> page widths
    // The step count announced at the start. Specific pages take one step for each page and groups
    // one for each group, so five pages in twos give 3, while all pages of a file are a single
    // step.
    std::uint32_t steps;
  };
  // The list "4, 1,3-4" names page 4 twice and out of order, with a space in between; it comes
  // down to pages 1, 3 and 4. Pieces keep the number of their source page, so no "_page-2"
  // appears. Groups are numbered from 1, and the last one takes the single page left over.
  const Case cases[] = {
      {.name = "specific pages",
       .options = {{"split_mode", "specific"}, {"specific_pages", "4, 1,3-4"}},
       .expected = {{"report_page-1.pdf", {101}}, {"report_page-3.pdf", {103}},
                    {"report_page-4.pdf", {104}}},
       .steps = 3},
      {.name = "every two pages",
       .options = {{"split_mode", "every_n"}, {"pages_per_chunk", "2"}},
       .expected = {{"report_chunk-1.pdf", {101, 102}}, {"report_chunk-2.pdf", {103, 104}},
                    {"report_chunk-3.pdf", {105}}},
       .steps = 3},
      {.name = "all pages",
       .options = {},
       .expected = {{"report_page-1.pdf", {101}}, {"report_page-2.pdf", {102}},
                    {"report_page-3.pdf", {103}}, {"report_page-4.pdf", {104}},
                    {"report_page-5.pdf", {105}}},
       .steps = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes into its own folder. In a shared one, the pieces of an earlier case would
    // make the base name "report" taken and change the expected names.
    const fs::path out = dir / c.name;
    const jobs::RunResult result =
        run_pdf_split(options_for({dir / "report.pdf"}, c.options, out), recording_context());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "PDF pages split into separate files.");
    EXPECT_EQ(result.output_count, static_cast<std::int32_t>(c.expected.size()));
    EXPECT_EQ(result.output_root, out.string());
    EXPECT_EQ(result.output_path, out.string());
    // After a finished split, file_names holds the source PDFs and the pieces are only counted.
    // After a stop or a full disk the same field names the pieces that were kept, so a reader of
    // the result has to look at its state first.
    EXPECT_EQ(result.file_names, std::vector<std::string>{"report.pdf"});
    std::vector<std::string> expected_names;
    for (const auto& [file, widths] : c.expected) {
      expected_names.push_back(file);
      EXPECT_EQ(testing::pdf_page_widths(out / file), widths) << file;
    }
    EXPECT_EQ(file_names_in(out), expected_names);
    // At least two updates are needed for the first and the last to be different ones. The split's
    // own last update stands at 0.95, so reaching the full 1.0 is not something it reports.
    ASSERT_GE(recorded.size(), 2U);
    EXPECT_EQ(recorded.front().message, "Getting your document task ready.");
    EXPECT_EQ(recorded.front().total_files, c.steps);
    EXPECT_EQ(recorded.back().message, "Finished splitting the selected PDF files.");
    EXPECT_FLOAT_EQ(recorded.back().progress, 0.95F);
  }
}

// Two inputs share the name report.pdf and only one can be read. Matching failures by file name
// would mark both as skipped; matching by path leaves one entry in each list.
TEST(PdfSplitRun, RecognisesFailedInputsByPathNotByName) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  testing::write_damaged_pdf(dir / "a" / "report.pdf");
  testing::write_width_pdf(dir / "b" / "report.pdf", {50, 60});
  const jobs::RunResult result = run_pdf_split(
      options_for({dir / "a" / "report.pdf", dir / "b" / "report.pdf"},
                  {{"destination_mode", "in_place"}}),
      recording_context());
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.file_names, std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(testing::pdf_page_widths(dir / "b" / "report-split_page-2.pdf"), std::vector<int>{60});
  // In place there is no single output folder, so the path reported is the folder of the input
  // that did give pieces, not that of the first input.
  EXPECT_EQ(result.output_path, (dir / "b").string());
}

// Each case leaves no piece at all, so the job fails with one general message and a separate
// reason for each file. The final run shows that one good PDF is enough to turn the same locked
// file into a mere entry in the skipped list.
TEST(PdfSplitRun, ExplainsWhyNothingWasSplit) {
  TempDir dir;
  testing::write_width_pdf(dir / "plain.pdf", {70, 80});
  // Encrypts with a user password, which is the one needed to open the file. The exit code is
  // asserted because the cases below mean nothing without locked.pdf.
  ASSERT_EQ(testing::run_shell("qpdf --encrypt user owner 256 -- '" + (dir / "plain.pdf").string() +
                               "' '" + (dir / "locked.pdf").string() + "'")
                .exit_code,
            0);
  testing::write_damaged_pdf(dir / "damaged.pdf");
  // Writes a well-formed PDF that has zero pages, a different failure from a damaged file: it can
  // be read, yet there is nothing to split.
  ASSERT_EQ(testing::run_shell("qpdf --empty '" + (dir / "no-pages.pdf").string() + "'").exit_code,
            0);
  // Ghostscript reads this one as one blank page.
  testing::write_file(dir / "no-page-list.pdf", testing::assemble_pdf({"<< /Type /Catalog >>"}));
  const fs::path out = dir / "out";
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::string expected;
    std::vector<std::string> reasons;
    bool extract_images = false;
  };
  const std::string locked =
      "This PDF is protected by a password. Unlock it first with Lock or unlock PDFs.";
  // With a locked and a damaged file together, the general message speaks of the password, so that
  // reason outranks the unreadable one. The reasons follow path order: damaged.pdf comes first
  // although locked.pdf was picked first.
  const Case cases[] = {
      {.name = "missing PDF", .inputs = {dir / "gone.pdf"},
       .expected = "None of the selected PDFs could be split. Some files could not be read.",
       .reasons = {"The file could not be found."}},
      {.name = "damaged PDF", .inputs = {dir / "damaged.pdf"},
       .expected = "None of the selected PDFs could be split. Some files could not be read.",
       .reasons = {"This file is not a PDF."}},
      {.name = "locked PDF", .inputs = {dir / "locked.pdf", dir / "damaged.pdf"},
       .expected = "None of the selected PDFs could be split. Some files need a password.",
       .reasons = {"This file is not a PDF.", locked}},
      {.name = "a PDF of no pages", .inputs = {dir / "no-pages.pdf"},
       .expected = "None of the selected PDFs could be split. Some files could not be read.",
       .reasons = {"This PDF has no pages."}, .extract_images = true},
      {.name = "a PDF without its list of pages", .inputs = {dir / "no-page-list.pdf"},
       .expected = "None of the selected PDFs could be split. Some files could not be read.",
       .reasons = {"This PDF is damaged: its list of pages cannot be read."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfSplitOptions options = options_for(c.inputs, {}, out);
    // Set directly on the options already read, so that the case with no pages also goes through
    // the picture setting and could leave an empty picture folder behind.
    options.extract_images = c.extract_images;
    const jobs::RunResult result = run_pdf_split(options, recording_context());
    // Nothing is left behind for a file that gave nothing, not even an empty picture folder.
    std::error_code ignored;
    // The folder may be missing or present but empty; both count as nothing left behind. The
    // emptiness test runs only when the folder exists, and takes an error code so that it does not
    // throw.
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out, ignored)) << c.name;
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, c.expected);
    EXPECT_EQ(result.skipped_file_reasons, c.reasons);
    EXPECT_EQ(result.skipped_file_names.size(), c.reasons.size());
  }
  // With one good PDF beside it, the locked one is only named.
  const jobs::RunResult mixed =
      run_pdf_split(options_for({dir / "locked.pdf", dir / "plain.pdf"}, {}, out), recording_context());
  // One split PDF makes the job a success. The two pieces are the pages of plain.pdf, and the
  // locked file keeps the same reason text that it has when it is alone.
  ASSERT_TRUE(mixed.ok) << mixed.message;
  EXPECT_EQ(mixed.skipped_file_names, std::vector<std::string>{"locked.pdf"});
  EXPECT_EQ(mixed.skipped_file_reasons, std::vector<std::string>{locked});
  EXPECT_EQ(mixed.output_count, 2);
}

// Layers the file hides stay hidden in every piece, in every mode: each piece keeps the
// file's layer settings.
TEST(PdfSplitRun, PiecesKeepTheFilesHiddenLayersHidden) {
  TempDir dir;
  testing::write_hidden_layer_pdf(dir / "layers.pdf", 3, "Photos");
  // Checks the fixture first: all three pages of the source show nothing dark. If the source
  // already showed its layer, the checks on the pieces would say nothing about what splitting
  // does.
  ASSERT_EQ(testing::dark_page_shares(dir / "layers.pdf"), (std::vector<double>{0, 0, 0}));
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    // Three pages in groups of two, the default size, give 2 pieces: one with two pages and one
    // with a single page.
    std::size_t pieces;
  };
  const Case cases[] = {
      {.name = "all pages", .options = {}, .pieces = 3},
      {.name = "specific pages", .options = {{"split_mode", "specific"}, {"specific_pages", "2-3"}},
       .pieces = 2},
      {.name = "every two pages", .options = {{"split_mode", "every_n"}}, .pieces = 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.name;
    const jobs::RunResult result =
        run_pdf_split(options_for({dir / "layers.pdf"}, c.options, out), recording_context());
    ASSERT_TRUE(result.ok) << result.message;
    // No note means that no repaired copy was used, so the layer settings seen below come from
    // splitting the file itself.
    EXPECT_TRUE(result.file_notes.empty());
    const std::vector<std::string> pieces = file_names_in(out);
    ASSERT_EQ(pieces.size(), c.pieces);
    for (const std::string& piece : pieces) {
      SCOPED_TRACE(piece);
      const std::vector<double> shares = testing::dark_page_shares(out / piece);
      // The expected list is built with the length of the measured one, so two empty lists would
      // compare as equal. This line keeps a piece that yields no pages from passing.
      ASSERT_FALSE(shares.empty());
      EXPECT_EQ(shares, std::vector<double>(shares.size(), 0.0));
      EXPECT_TRUE(testing::qpdf_accepts(out / piece));
    }
  }
}

// A PDF qpdf cannot read but Ghostscript repairs (its table and trailer cut off) is split from
// a repaired copy, in every mode, and its line says so; no copy is left anywhere.
TEST(PdfSplitRun, SplitsARepairableFileFromARepairedCopy) {
  TempDir dir;
  TempDir scratch;
  // Points temporary files at a folder of this test's own, which starts empty. A copy left behind
  // then shows up in its listing, where the system's shared folder would hide it among other
  // files.
  testing::ScopedEnv tmpdir{"TMPDIR", scratch.path().string()};
  testing::write_width_pdf(dir / "whole.pdf", {101, 102, 103});
  const std::string whole = testing::read_file(dir / "whole.pdf");
  // Keeps everything before the first "xref", which leaves the page objects without the table that
  // locates them. The name changes to cut.pdf, and whole.pdf is removed so that only the damaged
  // file remains as a source.
  testing::write_file(dir / "cut.pdf", whole.substr(0, whole.find("xref")));
  fs::remove(dir / "whole.pdf");
  const std::string note =
      "It was damaged: a repaired copy was split, which may lack its links and form fields.";
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {.name = "all pages", .options = {},
       .expected = {"cut_page-1.pdf", "cut_page-2.pdf", "cut_page-3.pdf"}},
      {.name = "specific pages", .options = {{"split_mode", "specific"}, {"specific_pages", "2"}},
       .expected = {"cut_page-2.pdf"}},
      {.name = "every two pages", .options = {{"split_mode", "every_n"}},
       .expected = {"cut_chunk-1.pdf", "cut_chunk-2.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.name;
    const jobs::RunResult result =
        run_pdf_split(options_for({dir / "cut.pdf"}, c.options, out), recording_context());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.file_names, std::vector<std::string>{"cut.pdf"});
    EXPECT_EQ(result.file_notes, std::vector<std::string>{note});
    EXPECT_EQ(file_names_in(out), c.expected);
    // Checked after each mode, so a copy left by one of them is reported under that case's name.
    EXPECT_TRUE(file_names_in(scratch.path()).empty());
  }
  // The names alone would also fit wrong or blank pages. A width of 103 shows that the third piece
  // really holds the third page of the damaged file.
  EXPECT_EQ(testing::pdf_page_widths(dir / "all pages" / "cut_page-3.pdf"), std::vector<int>{103});
}

// A PDF qpdf reads with a warning (here: a wrong object count in its trailer) is split as qpdf
// reads it: no repaired copy, which would render no better and may lose its links.
TEST(PdfSplitRun, SplitsAFileQpdfWarnsAboutAsItReadsIt) {
  TempDir dir;
  testing::write_width_pdf(dir / "warned.pdf", {101, 102});
  std::string bytes = testing::read_file(dir / "warned.pdf");
  const std::size_t size = bytes.find("/Size ");
  // Replaces the key together with its number. The key and its space are 6 characters, so the
  // search for the next space starts at the number's first digit, and the difference is the length
  // of both. This relies on a space following the number in the fixture.
  bytes.replace(size, bytes.find(' ', size + 6) - size, "/Size 3");
  testing::write_file(dir / "warned.pdf", bytes);
  // Confirms that the edit had its effect. If qpdf still accepted the file without complaint, the
  // test would only repeat an ordinary split.
  ASSERT_FALSE(testing::qpdf_accepts(dir / "warned.pdf"));
  const fs::path out = dir / "out";
  const jobs::RunResult result =
      run_pdf_split(options_for({dir / "warned.pdf"}, {}, out), recording_context());
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"warned.pdf"});
  // The notes may be an empty list or a list of empty texts; the loop accepts both, since each
  // says that nothing was repaired.
  for (const std::string& note : result.file_notes) {
    EXPECT_EQ(note, "");
  }
  EXPECT_EQ(file_names_in(out),
            (std::vector<std::string>{"warned_page-1.pdf", "warned_page-2.pdf"}));
  EXPECT_EQ(testing::pdf_page_widths(out / "warned_page-2.pdf"), std::vector<int>{102});
}

// A page tree whose branch lists itself: qpdf counts its pages but writes none of them, so the
// page Ghostscript finds is split from a repaired copy and its line says so.
TEST(PdfSplitRun, SplitsAFileWhosePageTreeLoopsFromARepairedCopy) {
  TempDir dir;
  // Object 2 lists a real page, object 3, and a branch, object 4, whose only child is object 4
  // itself. One page can be reached, although the counts written in the tree add up to two.
  testing::write_file(dir / "loop.pdf",
                      testing::assemble_pdf({
                          "<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 101 200] >>",
                          "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
                      }));
  // Holds the precondition: qpdf answers 2 for a file with one reachable page. The second run
  // below depends on this number being too high.
  ASSERT_EQ(testing::qpdf_page_count(dir / "loop.pdf"), 2);
  const fs::path out = dir / "out";
  const jobs::RunResult result =
      run_pdf_split(options_for({dir / "loop.pdf"}, {}, out), recording_context());
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"loop.pdf"});
  EXPECT_EQ(result.file_notes,
            std::vector<std::string>{
                "It was damaged: a repaired copy was split, which may lack its links and form fields."});
  EXPECT_EQ(file_names_in(out), std::vector<std::string>{"loop_page-1.pdf"});
  EXPECT_EQ(testing::pdf_page_widths(out / "loop_page-1.pdf"), std::vector<int>{101});
  // A page qpdf counts that the repaired copy lacks is said as the plan says a missing page.
  const jobs::RunResult second = run_pdf_split(
      options_for({dir / "loop.pdf"}, {{"split_mode", "specific"}, {"specific_pages", "2"}},
                  dir / "second"),
      recording_context());
  // Page 2 passes planning, because the count read there is 2, and fails only once the repaired
  // copy turns out to have one page. The message then gives the copy's count, 1, not the planned
  // one.
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.skipped_file_reasons,
            std::vector<std::string>{"Page 2 is not in 'loop.pdf' (that PDF has 1 page(s))."});
  EXPECT_TRUE(file_names_in(dir / "second").empty());
}

// Another program at work in the output folder while the split writes: a piece gone by the
// end, or the folder itself gone, fails the job with what is missing, never a finished split.
TEST(PdfSplitRun, SaysWhatIsMissingFromTheOutputFolder) {
  // Replaces qpdf with a script that calls the real one and removes files before or after it, so
  // each loss happens at a known moment. Two inputs are used so that a loss can also fall between
  // one file and the next.
  TempDir dir;
  testing::write_width_pdf(dir / "report.pdf", {101, 102, 103});
  testing::write_width_pdf(dir / "second.pdf", {104, 105});
  const fs::path out = dir / "out";
  const std::string folder = testing::shell_quoted(out);
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    std::string qpdf;  // the fake's lines before the real qpdf's run
    std::string after_qpdf;
    std::string expected;
    std::vector<std::string> left;
  };
  // In the first case the pattern matches the run that takes page 2, when page 1 already has its
  // name; the job still splits second.pdf, so this loss is noticed at the end. In the third, a
  // page vanishes from the folder of the output pattern, the script's fourth argument, and no
  // piece of second.pdf is left.
  const Case cases[] = {
      {.name = "a piece removed",
       .options = {{"split_mode", "specific"}, {"specific_pages", "1-2"}},
       .qpdf = "case \"$*\" in *' 2 -- '*) rm -f " + folder + "/report_page-1.pdf;; esac\n",
       .expected = "The split file 'report_page-1.pdf' is no longer in '" + out.string() +
                   "'. Another program may have moved or deleted it.",
       .left = {"report_page-2.pdf", "second_page-1.pdf", "second_page-2.pdf"}},
      {.name = "the folder removed before a run",
       .options = {},
       .qpdf = "case \"$*\" in *second*) rm -rf " + folder + ";; esac\n",
       .expected = "The folder '" + out.string() + "' is no longer there."},
      {.name = "a page lost before it took its name",
       .options = {},
       .after_qpdf = "d=\"$(dirname \"$4\")\"\nrm -f \"$d\"/*report_page-2.pdf \"$d\"/.*report_page-2.pdf\n",
       .expected = "Only 2 of the 3 pages of 'report.pdf' were written into '" + out.string() + "'.",
       .left = {"report_page-1.pdf", "report_page-3.pdf"}},
      {.name = "the folder removed after a run",
       .options = {},
       .after_qpdf = "rm -rf " + folder + "\n",
       .expected = "The folder '" + out.string() + "' is no longer there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one output folder because its path is written into their scripts, so it is
    // emptied before each. Leftover pieces would change both the base names and the final listing.
    fs::remove_all(out);
    testing::FakeHelpers fakes;
    // The real exit status is stored before the extra lines run and returned at the end. Without
    // that, the status of the removal would be taken for qpdf's, and the split would be told of a
    // different outcome than the one it had.
    fakes.add_script("qpdf", c.qpdf + "qpdf \"$@\"\nrc=$?\n" + c.after_qpdf + "exit $rc\n");
    const jobs::RunResult result = run_pdf_split(
        options_for({dir / "report.pdf", dir / "second.pdf"}, c.options, out), recording_context());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.expected);
    // An empty list stands for a folder that has to be gone, not for an empty one: making it again
    // would hide what the other program did.
    if (c.left.empty()) {
      EXPECT_FALSE(fs::exists(out)) << "the folder is not made again";
    } else {
      EXPECT_EQ(file_names_in(out), c.left);
    }
    // Neither PDF is to blame for a lost file or folder, so none is listed as skipped.
    EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{});
  }
}

// The folder taken away while the pictures are saved is the reason, never the PDF.
TEST(PdfSplitRun, AFolderRemovedWhileSavingPicturesIsTheReason) {
  TempDir dir;
  // The pages carry pictures, so that the picture step has something to save and the replaced
  // pdfcpu comes into play after the pages are split.
  testing::write_width_pdf(dir / "report.pdf", {40, 41}, /*with_picture=*/true);
  testing::write_width_pdf(dir / "second.pdf", {42}, /*with_picture=*/true);
  const fs::path out = dir / "out";
  testing::FakeHelpers fakes;
  // A pdfcpu that finds its folder gone fails; this one removes it first.
  fakes.add_script("pdfcpu", "rm -rf " + testing::shell_quoted(out) +
                                 "\necho 'pdfcpu: open: no such file or directory' >&2\nexit 1\n");
  const jobs::RunResult result = run_pdf_split(
      options_for({dir / "report.pdf", dir / "second.pdf"}, {{"extract_images", "true"}}, out),
      recording_context());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "The folder '" + out.string() + "' is no longer there.");
  // The helper's error came up while a PDF was being worked on, yet no PDF is listed with it: the
  // missing folder is found to be the cause and becomes the message of the whole job.
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{});
  EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{});
}

// Another instance's first write into the same folder sweeps it of what killed runs left; the
// pages this run's qpdf has written and not yet named are not among them.
TEST(PdfSplitRun, KeepsEveryPageWhileAnotherInstanceSweepsTheFolder) {
  TempDir dir;
  constexpr int kPages = 250;
  testing::write_text_pdf(dir / "big.pdf", kPages);
  const fs::path out = dir / "out";
  const fs::path swept = dir / "swept";
  testing::FakeHelpers fakes;
  // The sweep runs inside the qpdf step, after the pages are written and before the split gets
  // control back to name them. That is the moment when they could be mistaken for leftovers. The
  // status of the real qpdf is kept and returned, so the sweep cannot change it.
  fakes.add_script("qpdf", "qpdf \"$@\"\nrc=$?\n" +
                               testing::shell_quoted(testing::bin_dir() / "writer_peer") +
                               " sweep " + testing::shell_quoted(out) + " >> " +
                               testing::shell_quoted(swept) + "\nexit $rc\n");
  const jobs::RunResult result =
      run_pdf_split(options_for({dir / "big.pdf"}, {}, out), recording_context());
  ASSERT_TRUE(result.ok) << result.message;
  // Proof that the other program ran and wrote something. Without this line the test would also
  // pass if the sweep never took place.
  EXPECT_FALSE(testing::read_file(swept).empty()) << "the other instance swept the folder";
  EXPECT_EQ(result.output_count, kPages);
  const std::vector<std::string> left = file_names_in(out);
  EXPECT_EQ(left.size(), static_cast<std::size_t>(kPages));
  // qpdf pads the numbers to the widest.
  EXPECT_EQ(left.front(), "big_page-001.pdf");
  // With 250 pages each number has three digits, so name order is page order and the last name
  // belongs to the last page.
  EXPECT_EQ(left.back(), "big_page-250.pdf");
}

// On a full disk qpdf answers success for pieces cut short. Whatever the mode, the job fails
// with the reason, and every file left under a name is a whole piece the result names.
TEST(PdfSplitRun, FullDiskFailsAndKeepsOnlyWholePieces) {
  TempDir dir;
  const fs::path disk = dir / "disk";
  // Declared after the temporary folder, so it is destroyed before it: the mount inside has to be
  // gone before the folder around it is removed.
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(disk);
  if (!mount.is_mounted()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs: " << mount.refusal();
  }
  // Six pages of 250 KB: four fit the 1 MB disk, with room for the first pieces only.
  testing::write_noise_pdf(dir / "a.pdf", 6, 250000);
  const std::map<std::string, std::string> modes[] = {
      {},
      {{"split_mode", "specific"}, {"specific_pages", "1-6"}},
      {{"split_mode", "every_n"}, {"pages_per_chunk", "2"}},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.empty() ? "all pages" : mode.at("split_mode"));
    // An empty option map stands for all pages and has no "split_mode" key, so it is tested first;
    // at() would throw for it. The source lies outside the small disk and takes none of its space.
    const fs::path out = disk / (mode.empty() ? "all" : mode.at("split_mode"));
    const jobs::RunResult result =
        run_pdf_split(options_for({dir / "a.pdf"}, mode, out), recording_context());
    EXPECT_FALSE(result.ok);
    // The message names the piece that did not fit, by its final path, and not the source PDF.
    // Only its beginning and end are compared, because the piece at which the space runs out
    // depends on the mode.
    EXPECT_TRUE(text::starts_with(result.message, "Could not write '" + out.string() + "/a_"))
        << result.message;
    EXPECT_TRUE(text::ends_with(result.message, "': No space left on device.")) << result.message;
    const std::vector<std::string> left = file_names_in(out);
    // After this failure file_names lists the pieces that stayed, unlike after a finished split,
    // and the count agrees with it. Equality in both directions means that no file is left unnamed
    // and none is named that is gone.
    EXPECT_EQ(left, result.file_names);
    EXPECT_EQ(result.output_count, static_cast<std::int32_t>(left.size()));
    // At least one piece has to be there, or the loop below would check nothing and pass.
    EXPECT_FALSE(left.empty());
    for (const std::string& name : left) {
      EXPECT_TRUE(testing::qpdf_accepts(out / name)) << name;
    }
    // Frees the space for the next mode, which would otherwise start on a disk that is already
    // full.
    fs::remove_all(out);
  }
}

// A stop while qpdf splits: the piece being written is removed, the finished one keeps its name
// and the result names it. The fake writes one whole page and one cut short, then waits.
TEST(PdfSplitRun, StopKeepsTheFinishedPiecesOnly) {
  TempDir dir;
  testing::write_width_pdf(dir / "a.pdf", {10, 20, 30});
  testing::write_text_pdf(dir / "whole.pdf", 1);
  testing::FakeHelpers fakes;
  const fs::path pid_file = dir / "qpdf.pid";
  // The output pattern is the fourth argument, and the script puts 1 and then 2 in place of "%d":
  // a full copy, then only the first 345 bytes. The process id is written last, so the stop, which
  // waits for that file, cannot come before both pieces exist. Any call other than a page split
  // exits with 2.
  fakes.add_script("qpdf", "[ \"$2\" = --split-pages ] || exit 2\n"
                           "cp '" + (dir / "whole.pdf").string() + "' \"$(echo \"$4\" | sed s/%d/1/)\"\n"
                           "head -c 345 '" + (dir / "whole.pdf").string() +
                           "' > \"$(echo \"$4\" | sed s/%d/2/)\"\n"
                           "echo $$ > '" + pid_file.string() + "'\nsleep 30\n");
  jobs::JobContext context = recording_context();
  jobs::RunResult result;
  const PdfSplitOptions options = options_for({dir / "a.pdf"}, {}, dir / "out");
  // The run happens inside the callback, which fills the result declared outside it, so the checks
  // below can read it once the call has returned.
  const auto pid = testing::stop_once_started(pid_file, context.cancel,
                                              [&] { result = run_pdf_split(options, context); });

  // A missing id would mean that the script never got to its waiting point, and the checks below
  // would then describe some other ending.
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  EXPECT_EQ(result.file_names, std::vector<std::string>{"a_page-1.pdf"});
  EXPECT_EQ(result.output_count, 1);
  EXPECT_EQ(file_names_in(dir / "out"), std::vector<std::string>{"a_page-1.pdf"});
  // Comparing the bytes shows that the kept page is the complete file, not merely one with the
  // right name.
  EXPECT_EQ(testing::read_file(dir / "out" / "a_page-1.pdf"), testing::read_file(dir / "whole.pdf"));
}

// The picture folder already holds two files, one named as a fresh extraction might name it and
// one with a number that the run will want. Both have to survive with their content.
TEST(PdfSplitRun, RenamesOnlyThePicturesItSaved) {
  TempDir dir;
  testing::write_width_pdf(dir / "report.pdf", {40, 41, 42}, /*with_picture=*/true);
  const fs::path out = dir / "out";
  fs::create_directories(out / "images");
  testing::write_file(out / "images" / "report_9_Old.png", "left by an earlier job");
  testing::write_file(out / "images" / "2.png", "also earlier");

  const jobs::RunResult simple = run_pdf_split(
      options_for({dir / "report.pdf"},
                  {{"extract_images", "true"}, {"image_name_mode", "simple"}}, out),
      recording_context());
  ASSERT_TRUE(simple.ok) << simple.message;
  const std::vector<std::string> names = file_names_in(out / "images");
  // Three saved pictures and the two older files make five. Page 2 finds "2.png" taken and gets a
  // stamped name instead of replacing it. That name is listed before "2.png" because a hyphen
  // sorts ahead of a full stop.
  ASSERT_EQ(names.size(), 5U) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0], "1.png");
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(2-cvnl-\d{14}\.png)"))) << names[1];
  EXPECT_EQ(names[2], "2.png");
  EXPECT_EQ(names[3], "3.png");
  EXPECT_EQ(names[4], "report_9_Old.png");
  EXPECT_EQ(testing::read_file(out / "images" / "2.png"), "also earlier");
  EXPECT_EQ(testing::read_file(out / "images" / "report_9_Old.png"), "left by an earlier job");
  // One input split into all pages is one step, and saving its pictures adds a second.
  EXPECT_EQ(recorded.front().total_files, 2U);

  // Without simple numbering the pictures go into a folder named after the PDF, and each name
  // carries the stem as well as the page number.
  const jobs::RunResult named = run_pdf_split(
      options_for({dir / "report.pdf"}, {{"extract_images", "1"}}, dir / "named"),
      recording_context());
  ASSERT_TRUE(named.ok) << named.message;
  EXPECT_EQ(file_names_in(dir / "named" / "report_images"),
            (std::vector<std::string>{"report-1.png", "report-2.png", "report-3.png"}));
}

// Calls the naming function directly, without files, so odd names can be tried that a normal
// extraction would hardly give.
TEST(PdfSplitRun, PictureNamesFollowTheirPage) {
  struct Case {
    const char* name;
    fs::path input;
    std::uint32_t position;
    bool simple;
    std::string expected;
  };
  // The page number is read right after "report_" and wins over the position: "report_3_Im1.png"
  // at position 1 gives 3. The position steps in when the stem differs, when no digits follow it,
  // or when the number does not fit, so 99999999999 at position 5 gives 5. A name without an
  // extension gets none.
  const Case cases[] = {
      {.name = "page after stem", .input = "report_3_Im1.png", .position = 1, .simple = true,
       .expected = "3.png"},
      {.name = "named with stem", .input = "report_12_Im1.jpg", .position = 1, .simple = false,
       .expected = "report-12.jpg"},
      {.name = "no stem prefix", .input = "other_3_Im1.png", .position = 4, .simple = true,
       .expected = "4.png"},
      {.name = "no digits", .input = "report_x.png", .position = 2, .simple = false,
       .expected = "report-2.png"},
      {.name = "digits beyond 32 bits", .input = "report_99999999999_a.png", .position = 5,
       .simple = true, .expected = "5.png"},
      {.name = "no extension", .input = "report_7_raw", .position = 1, .simple = true,
       .expected = "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extracted_picture_name(c.input, "report", c.position, c.simple), c.expected);
  }
}

TEST(PdfSplitRun, StopsBeforeAnyWork) {
  TempDir dir;
  testing::write_width_pdf(dir / "report.pdf", {10, 20});
  jobs::JobContext context = recording_context();
  // Cancelled before the run begins, so the stop has to be noticed before the output folder is
  // made; the last check would fail if it were created first.
  context.cancel.cancel();
  const jobs::RunResult result = run_pdf_split(options_for({dir / "report.pdf"}, {}, dir / "out"), context);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Sends one request through the job runner twice. The dry run returns the plan's summary and
// creates nothing; the real run then writes the pieces, which also shows that the dry run left no
// names taken.
TEST(PdfSplitTool, RunsThroughTheJobRunner) {
  TempDir dir;
  testing::write_width_pdf(dir / "report.pdf", {10, 20, 30});
  const jobs::JobRequest request =
      split_request({dir / "report.pdf"}, {{"split_mode", "every_n"}, {"pages_per_chunk", "2"}}, dir / "out");
  jobs::JobContext dry = recording_context();
  dry.dry_run = true;
  const jobs::RunResult planned = jobs::run_job(request, dry, tool_table());
  EXPECT_TRUE(planned.ok) << planned.message;
  EXPECT_EQ(planned.summary, "Split 1 PDF input(s) using every-N pages.");
  EXPECT_FALSE(fs::exists(dir / "out"));

  // Uses a new context, in which dry_run is off again; the request is unchanged.
  const jobs::RunResult result = jobs::run_job(request, recording_context(), tool_table());
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(file_names_in(dir / "out"), (std::vector<std::string>{"report_chunk-1.pdf", "report_chunk-2.pdf"}));
  EXPECT_TRUE(testing::qpdf_accepts(dir / "out" / "report_chunk-1.pdf"));
}

TEST(PdfSplitInvoke, WaitJobFinishesWithCheckedPages) {
  TempDir dir;
  // Set up before the job is started and kept until the test ends, so it is there for the whole of
  // the job.
  testing::SandboxedApp app;
  testing::write_width_pdf(dir / "report.pdf", {10, 20, 30, 40, 50});
  // The same split as a JSON request, with paths as text and each option as a string, the page
  // list included.
  const Json request = {{"tool_id", "pdf_split"}, {"inputs", {(dir / "report.pdf").string()}},
                        {"visual_inputs", Json::array()}, {"urls", Json::array()},
                        {"output_dir", (dir / "out").string()}, {"dry_run", false},
                        {"options", {{"split_mode", "specific"}, {"specific_pages", "1,3-4"}}}};
  const Json snapshot = testing::start_job_and_wait(request);
  // The fields below are looked up by name, which only an object allows, so any other answer ends
  // the test here.
  ASSERT_TRUE(snapshot.is_object());
  EXPECT_EQ(snapshot["state"], "finished");
  // The list "1,3-4" comes to three pages, and each becomes a file of its own.
  EXPECT_EQ(snapshot["result"]["output_count"], 3);
  const std::vector<std::string> expected = {"report_page-1.pdf", "report_page-3.pdf",
                                             "report_page-4.pdf"};
  EXPECT_EQ(file_names_in(dir / "out"), expected);
  for (const std::string& name : expected) {
    EXPECT_TRUE(testing::qpdf_accepts(dir / "out" / name)) << name;
  }
}

}  // namespace
}  // namespace corvanthel::tools
