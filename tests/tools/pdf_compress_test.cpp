// "pdf_compress": options, the plan's output names, the helper argument lists, progress, and
// runs with the real pdfcpu, qpdf and Ghostscript on generated PDFs.
// real_helpers: PdfCompressInvoke PdfCompressRun
#include "core/tools/pdf/pdf_compress.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

#include "core/jobs/job_runner.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/test_kit.hpp"

// Table cases leave the fields they do not need at their defaults.

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::touch_pdf;

jobs::JobRequest compress_request(std::vector<fs::path> inputs,
                                  std::map<std::string, std::string> options = {}) {
  jobs::JobRequest request;
  request.tool_id = "pdf_compress";
  request.inputs = std::move(inputs);
  request.options = std::move(options);
  return request;
}

PdfCompressOptions read_options(const jobs::JobRequest& request) {
  auto options = read_pdf_compress_options(request);
  EXPECT_TRUE(options.ok());
  return options.ok() ? *options : PdfCompressOptions{};
}

// Work folders left anywhere below `root`.
std::vector<fs::path> work_folders_below(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (text::starts_with(entry.path().filename().string(), kCompressWorkPrefix)) {
      found.push_back(entry.path());
    }
  }
  return found;
}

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
    ASSERT_EQ(args.size(), 24U);
    EXPECT_EQ(args[2], c.expected_setting);
    EXPECT_EQ(args[12], c.expected_color);
    EXPECT_EQ(args[13], std::string(c.expected_color).replace(2, 5, "Gray"));
    EXPECT_EQ(args[14], c.expected_mono);
    EXPECT_EQ(args[21], std::string("<< /ColorImageDict ") + c.expected_jpeg + " /GrayImageDict " +
                            c.expected_jpeg + " >> setdistillerparams");
  }
}

TEST(PdfCompressOptions, NoInputsIsRefusedFirst) {
  auto options = read_pdf_compress_options(compress_request({}));
  ASSERT_FALSE(options.ok());
  EXPECT_EQ(options.error(), "Choose at least one PDF or folder.");
}

TEST(PdfCompressArgs, HelperArgumentListsAreLiteral) {
  EXPECT_EQ(pdfcpu_optimize_args("in.pdf", "-out.pdf"),
            (std::vector<std::string>{"optimize", "in.pdf", "./-out.pdf"}));
  EXPECT_EQ(qpdf_structure_args("/w/pre-pdfcpu.pdf", "/w/pre-qpdf.pdf"),
            (std::vector<std::string>{"--warning-exit-0", "--object-streams=generate",
                                      "--compress-streams=y", "--recompress-flate",
                                      "--compression-level=9", "/w/pre-pdfcpu.pdf",
                                      "/w/pre-qpdf.pdf"}));
  EXPECT_EQ(ghostscript_compress_args(PdfCompressionLevel::medium, "/d/50%/w/pre-qpdf.pdf",
                                      "/d/50%/w/ghostscript.pdf"),
            (std::vector<std::string>{
                "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4", "-dPDFSETTINGS=/ebook",
                "-dNOPAUSE", "-dQUIET", "-dBATCH", "-dDownsampleColorImages=true",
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
    const auto update = compress_progress(
        {.index = c.index, .total = c.total, .display_name = "a.pdf", .bytes_saved = -5}, c.stage);
    EXPECT_FLOAT_EQ(update.progress, c.expected_progress);
    EXPECT_FLOAT_EQ(update.current_file_progress.value(), c.expected_file_progress);
    EXPECT_EQ(update.message, "");
    EXPECT_EQ(update.completed_files, c.index);
    EXPECT_EQ(update.bytes_saved, 0);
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
  const std::string t = "\\d{14}";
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
  EXPECT_EQ(plan->outputs[0], temp / "out" / "x.pdf");
  EXPECT_TRUE(std::regex_match(plan->outputs[1].filename().string(),
                               std::regex("x-cvnl-\\d{14}\\.pdf")))
      << plan->outputs[1];
}

class PdfCompressRun : public ::testing::Test {
 protected:
  TempDir temp_;
  fs::path docs_ = temp_ / "docs";

  void SetUp() override { fs::create_directories(docs_); }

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
    EXPECT_EQ(encodings, std::vector<std::string>(4, "jpeg"));
    fs::remove(output);
  }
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
    EXPECT_EQ(stages, (std::vector<float>{0.05F, 0.2F, 0.4F, 0.6F, 0.8F, 0.95F}));
    EXPECT_LE(fs::file_size(docs_ / "in-compressed.pdf"), fs::file_size(input));
    EXPECT_GT(testing::qpdf_page_count(docs_ / "in-compressed.pdf"), 0);
    EXPECT_TRUE(work_folders_below(temp_.path()).empty());
    fs::remove(docs_ / "in-compressed.pdf");
  }
}

TEST_F(PdfCompressRun, OverwritingALinkReplacesTheFileItPointsAt) {
  testing::write_text_pdf(docs_ / "a.pdf", 2);
  testing::write_file(temp_ / "elsewhere" / "kept.pdf", "old bytes");
  fs::create_symlink("../elsewhere/kept.pdf", docs_ / "a-compressed.pdf");
  jobs::JobRequest request = compress_request({docs_ / "a.pdf"}, {{"conflict_mode", "overwrite"}});
  const jobs::RunResult result = run_pdf_compress(read_options(request), {});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(fs::is_symlink(docs_ / "a-compressed.pdf"));
  EXPECT_EQ(testing::qpdf_page_count(temp_ / "elsewhere" / "kept.pdf"), 2);
  EXPECT_EQ(testing::file_names_in(temp_ / "elsewhere"), (std::vector<std::string>{"kept.pdf"}));
  EXPECT_TRUE(work_folders_below(temp_.path()).empty());

  // A link to nothing fails the file; the link is left as it was.
  fs::remove(temp_ / "elsewhere" / "kept.pdf");
  const jobs::RunResult dangling = run_pdf_compress(read_options(request), {});
  EXPECT_FALSE(dangling.ok);
  EXPECT_TRUE(fs::is_symlink(docs_ / "a-compressed.pdf"));
  EXPECT_FALSE(fs::exists(temp_ / "elsewhere" / "kept.pdf"));
}

// Each skipped file is named with the reason it could not be compressed.
TEST_F(PdfCompressRun, SkippedFilesSayWhy) {
  testing::write_text_pdf(docs_ / "a.pdf", 1);
  testing::write_broken_pdf(docs_ / "broken.pdf");
  ASSERT_TRUE(testing::write_locked_pdf(docs_ / "a.pdf", docs_ / "locked.pdf", "pw"));
  testing::write_file(docs_ / "notes.pdf", "plain words\n");
  const jobs::RunResult result = run({docs_});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"a-compressed.pdf"});
  EXPECT_EQ(result.skipped_file_names,
            (std::vector<std::string>{"broken.pdf", "locked.pdf", "notes.pdf"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{
                "pdfcpu: cannot read '" + text::path_to_text(docs_ / "broken.pdf") +
                    "': unable to find trailer dictionary while recovering damaged file",
                "This PDF is protected by a password. Unlock it first with Lock or unlock PDFs.",
                "This file is not a PDF."}));
}

TEST_F(PdfCompressRun, OnlyInputNotAPdfFailsTheJob) {
  testing::write_file(docs_ / "notes.txt", "plain words\n");
  const jobs::RunResult result = run({docs_ / "notes.txt"});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "None of the selected PDFs could be compressed. Check your files and try again.");
  EXPECT_TRUE(result.skipped_file_names.empty());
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
  const Case cases[] = {
      {.name = "sleeping gs", .helper = "gs",
       .script = "echo $$ > $PIDFILE\nsleep 30\n"},
      // Pass 5 writes part of its file before the stop: it must never become the output.
      {.name = "last pdfcpu pass", .helper = "pdfcpu",
       .script = "case \"$3\" in\n"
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
    fs::remove(pid_file);
    fakes.add_script(c.helper,
                     text::replace_all(c.script, "$PIDFILE", "'" + pid_file.string() + "'"));

    jobs::JobContext context;
    jobs::RunResult result;
    std::thread worker([&] { result = run({docs_ / "a.pdf", docs_ / "b.pdf"}, context); });
    const auto pid = testing::read_pid_file(pid_file);
    context.cancel.cancel();
    worker.join();

    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, "You stopped this task before it finished.");
    EXPECT_EQ(result.pending_input_names, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(result.file_names.empty());
    EXPECT_FALSE(fs::exists(docs_ / "a-compressed.pdf"));
    EXPECT_FALSE(fs::exists(docs_ / "b-compressed.pdf"));
    EXPECT_TRUE(work_folders_below(temp_.path()).empty());
  }
}

// The whole road through the headless host: start_job, wait for the end, outputs beside inputs.
TEST(PdfCompressInvoke, WaitJobFinishesWithSmallerOutputs) {
  TempDir temp;
  testing::SandboxedApp app;
  const fs::path docs = temp / "docs";
  fs::create_directories(docs);
  testing::write_picture_pdf(docs / "photo.pdf", 500);
  testing::write_text_pdf(docs / "letter.pdf", 2);
  Json request = {{"tool_id", "pdf_compress"}, {"inputs", {docs.string()}},
                  {"visual_inputs", Json::array()}, {"urls", Json::array()},
                  {"preset", "medium"}, {"dry_run", false}, {"options", Json::object()}};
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
