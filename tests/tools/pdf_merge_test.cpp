#include "core/tools/pdf/pdf_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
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
    std::vector<bool> expected_pictures;
  };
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
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(kept.ok());
      EXPECT_EQ(kept.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->is_picture, c.expected_pictures);
    EXPECT_EQ(kept->inputs.size(), c.expected_pictures.size());
    EXPECT_EQ(kept->inputs.front(), fs::path("a.PDF"));
  }
}

TEST(PdfMergeBatches, ArgumentsAndBatchSizes) {
  EXPECT_EQ(build_merge_args({"a.pdf", "-b.pdf", "/x/c.pdf"}, 1, 2, "out.pdf"),
            (std::vector<std::string>{"--warning-exit-0", "--empty", "--pages", "./-b.pdf", "1-z",
                                      "/x/c.pdf", "1-z", "--", "out.pdf"}));

  std::vector<fs::path> short_paths;
  for (int i = 0; i < 130; ++i) {
    short_paths.push_back("/tmp/in/" + numbered("p", i));
  }
  std::vector<fs::path> long_paths;
  for (int i = 0; i < 30; ++i) {
    long_paths.push_back("/" + std::string(990, 'x') + "/" + numbered("p", i));  // 1000 bytes
  }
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
    std::vector<std::size_t> expected;
  };
  // 80 + 20 (target) + 23 * 1008 = 23284 fits; a 24th path would not.
  const Case cases[] = {
      {.name = "130 short paths", .paths = short_paths, .expected = {64, 64, 2}},
      {.name = "long paths", .paths = long_paths, .expected = {23, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch_sizes(c.paths, "/tmp/out/target.pdf1"), c.expected);
  }
  EXPECT_TRUE(fits_command_line(long_paths, 0, 23, "/tmp/out/target.pdf1"));
  EXPECT_FALSE(fits_command_line(long_paths, 0, 24, "/tmp/out/target.pdf1"));
}

class PdfMergeRun : public ::testing::Test {
 protected:
  jobs::RunResult merge(std::vector<fs::path> inputs, const fs::path& output) {
    progress_.clear();
    jobs::JobContext context;
    context.progress = [this](const jobs::JobProgress& update) { progress_.push_back(update); };
    return run_pdf_merge({.inputs = std::move(inputs), .output = output}, context);
  }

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
  ASSERT_EQ(widths.size(), 6U);
  EXPECT_EQ(std::vector<int>(widths.begin(), widths.begin() + 2), (std::vector<int>{101, 102}));
  EXPECT_EQ(std::vector<int>(widths.begin() + 3, widths.end()), (std::vector<int>{103, 104, 105}));
  EXPECT_TRUE(testing::qpdf_accepts(output));
  EXPECT_EQ(file_names_in(dir_ / "out"), std::vector<std::string>{"combined.pdf"}) << "workspace removed";

  ASSERT_GE(progress_.size(), 3U);
  EXPECT_EQ(progress_.front().message, "Getting your document task ready.");
  EXPECT_EQ(progress_.front().total_files, 5U);
  EXPECT_EQ(progress_[2].message, "Processing: photo.JPG");
  EXPECT_EQ(progress_.back().message, "Combining the selected pages.");
}

TEST_F(PdfMergeRun, LeavesOutTheDamagedFileAmongTen) {
  std::vector<fs::path> inputs = width_pdfs(10, 201);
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

TEST_F(PdfMergeRun, JoinsManyInputsThroughBatches) {
  const std::vector<fs::path> inputs = width_pdfs(130, 300);
  const fs::path output = dir_ / "many.pdf";
  const jobs::RunResult result = merge(inputs, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.output_count, 130);
  std::vector<int> expected;
  for (int i = 0; i < 130; ++i) {
    expected.push_back(300 + i);
  }
  EXPECT_EQ(testing::pdf_page_widths(output), expected);
  EXPECT_TRUE(testing::qpdf_accepts(output));
}

// Paths near the system's limit leave room for five files per command line, so 30 inputs
// make six batch files, which must be reduced once more before the final join.
TEST_F(PdfMergeRun, LongPathsGoThroughReduceLevels) {
  fs::path deep = dir_.path();
  while (deep.string().size() + 201 <= 3389) {
    deep /= std::string(200, 'd');
  }
  deep /= std::string(3399 - deep.string().size(), 'e');  // exactly 3400 bytes
  ASSERT_EQ(deep.string().size(), 3400U);
  fs::create_directories(deep);
  std::vector<fs::path> inputs;
  std::vector<int> expected;
  for (int i = 0; i < 30; ++i) {
    inputs.push_back(deep / numbered("p", i));
    testing::write_width_pdf(inputs.back(), {400 + i});
    expected.push_back(400 + i);
  }
  ASSERT_EQ(merge_batch_size(inputs, 0, deep / ".joined-merge-temp" / "merge-batch-probe-000.pdf"),
            5U);
  const fs::path output = deep / "joined.pdf";
  const jobs::RunResult result = merge(inputs, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(testing::pdf_page_widths(output), expected);
  EXPECT_TRUE(testing::qpdf_accepts(output));
  EXPECT_FALSE(fs::exists(deep / ".joined-merge-temp"));
}

TEST_F(PdfMergeRun, ReportsSkippedInputsByPosition) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  testing::write_width_pdf(dir_ / "a" / "scan.pdf", {11});
  testing::write_damaged_pdf(dir_ / "b" / "scan.pdf");
  testing::write_width_pdf(dir_ / "c.pdf", {12});
  testing::write_file(dir_ / "bad.png", "not a picture");
  ASSERT_TRUE(testing::write_locked_pdf(dir_ / "c.pdf", dir_ / "locked.pdf", "pw"));
  testing::write_file(dir_ / "notes.pdf", "plain words\n");
  const jobs::RunResult result =
      merge({dir_ / "a" / "scan.pdf", dir_ / "bad.png", dir_ / "b" / "scan.pdf", dir_ / "locked.pdf",
             dir_ / "notes.pdf", dir_ / "c.pdf"},
            dir_ / "out.pdf");
  ASSERT_TRUE(result.ok) << result.message;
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
    std::vector<std::string> skipped;
  };
  const std::string not_pdf = "This file is not a PDF.";
  const std::string not_found = "The file could not be found.";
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
      skipped.push_back(i < result.skipped_file_reasons.size() ? result.skipped_file_reasons[i]
                                                               : "(no reason)");
    }
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_TRUE(file_names_in(out).empty()) << "no output and no workspace left behind";
  }
}

// On a full disk qpdf answers success for a file cut short: the job fails with the reason and
// leaves neither an output nor its workspace.
TEST_F(PdfMergeRun, FullDiskFailsAndLeavesNothing) {
  const fs::path disk = dir_ / "disk";
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(disk);
  if (!mount.is_mounted()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs: " << mount.refusal();
  }
  testing::write_noise_pdf(dir_ / "a.pdf", 1, 400000);
  testing::write_noise_pdf(dir_ / "b.pdf", 2, 400000);
  const jobs::RunResult result = merge({dir_ / "a.pdf", dir_ / "b.pdf"}, disk / "joined.pdf");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "Could not write '" + (disk / "joined.pdf").string() + "': No space left on device.");
  EXPECT_TRUE(file_names_in(disk).empty());
}

TEST_F(PdfMergeRun, NeverTouchesExistingFilesOrFolders) {
  const std::vector<fs::path> inputs = width_pdfs(2, 50);
  const fs::path output = dir_ / "joined.pdf";
  testing::write_file(output, "an earlier file");
  fs::create_directories(dir_ / ".joined-merge-temp");
  testing::write_file(dir_ / ".joined-merge-temp" / "keep.txt", "user data");

  const jobs::RunResult result = merge(inputs, output);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(testing::read_file(output), "an earlier file");
  EXPECT_EQ(testing::read_file(dir_ / ".joined-merge-temp" / "keep.txt"), "user data");
  EXPECT_TRUE(std::regex_match(fs::path(result.output_path).filename().string(),
                               std::regex(R"(joined-cvnl-\d{14}\.pdf)")))
      << result.output_path;
  EXPECT_EQ(testing::pdf_page_widths(result.output_path), (std::vector<int>{50, 51}));
  for (const std::string& name : file_names_in(dir_.path())) {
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
  hanging.sleep_seconds = 30;
  fakes.add("pdfcpu", hanging);
  testing::write_width_pdf(dir_ / "a.pdf", {10});
  testing::write_file(dir_ / "pic.png", "any");
  jobs::JobContext context;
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
  request.options = {{"unique_substring", "mine"}};
  testing::write_file(dir_ / "joined.pdf", "taken");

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
  EXPECT_EQ(testing::pdf_page_widths(output).size(), 4U);
  EXPECT_TRUE(testing::qpdf_accepts(output));
}

}  // namespace
}  // namespace corvanthel::tools
