// The shared "pdf_merge" request: reading, the checks, and how the job runner uses them.
#include "core/tools/pdf/pdf_request.hpp"

#include <gtest/gtest.h>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

// Table cases leave the fields they do not need at their defaults.

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Fills only the tool id and the two paths, so the password and options stay at their defaults
// until a test sets them. An output that was not chosen is passed as nullopt, which is not the
// same as an empty path.
jobs::JobRequest merge_request(std::vector<fs::path> inputs, std::optional<fs::path> output) {
  jobs::JobRequest request;
  request.tool_id = "pdf_merge";
  request.inputs = std::move(inputs);
  request.output = std::move(output);
  return request;
}

// Each case overwrites the id of a valid merge request, so the id alone decides the outcome. It is
// compared exactly: "PDF_MERGE" is refused because case counts, and the error quotes the id as it
// was given.
TEST(PdfToolRequest, ReaderTakesOnlyPdfMerge) {
  struct Case {
    const char* name;
    const char* tool_id;
    const char* expected_error;  // empty: read
  };
  const Case cases[] = {
      {.name = "merge", .tool_id = "pdf_merge", .expected_error = ""},
      {.name = "capitals", .tool_id = "PDF_MERGE", .expected_error = "Unsupported PDF tool 'PDF_MERGE'."},
      {.name = "other pdf id", .tool_id = "pdf_no tool", .expected_error = "Unsupported PDF tool 'pdf_no tool'."},
      {.name = "compress is not read here", .tool_id = "pdf_compress", .expected_error = "Unsupported PDF tool 'pdf_compress'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = merge_request({"a.pdf", "b"}, fs::path("out.pdf"));
    request.tool_id = c.tool_id;
    request.password = "secret";
    request.options["unique_substring"] = "x";
    auto read = read_pdf_tool_request(request);
    if (std::string(c.expected_error).empty()) {
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read->inputs, request.inputs);
      EXPECT_EQ(read->output, request.output);
      EXPECT_EQ(read->password, request.password);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.expected_error);
    }
  }
}

// The first case breaks both the input rule and the output rule, and only the input message comes
// back, which pins the order of the checks. One folder counts as one entry and is refused,
// although a folder could hold several PDFs.
TEST(PdfToolRequest, ChecksInOrder) {
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::optional<fs::path> output;
    std::string expected;  // error text or summary
    bool is_ok;
  };
  const Case cases[] = {
      {.name = "nothing picked, no output either", .inputs = {}, .output = std::nullopt,
       .expected = "Choose at least one PDF or folder.", .is_ok = false},
      {.name = "one folder", .inputs = {"docs"}, .output = fs::path("out.pdf"),
       .expected = "Choose at least two files or folders to combine.", .is_ok = false},
      {.name = "two without output", .inputs = {"a.pdf", "b.pdf"}, .output = std::nullopt,
       .expected = "Choose an output PDF file.", .is_ok = false},
      {.name = "two folders", .inputs = {"docs", "more"}, .output = fs::path("out.pdf"),
       .expected = "Combine 2 input(s) into one PDF.", .is_ok = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfToolRequest request{.inputs = c.inputs, .output = c.output};
    auto check = check_pdf_tool_request(request);
    ASSERT_EQ(check.ok(), c.is_ok);
    if (c.is_ok) {
      EXPECT_EQ(check->summary, c.expected);
      EXPECT_EQ(check->required_helpers, (std::vector<std::string>{"pdfcpu", "qpdf"}));
      EXPECT_EQ(check->input_count, c.inputs.size());
    } else {
      EXPECT_EQ(check.error(), c.expected);
    }
  }
}

// The summary counts picked entries, not the PDFs inside the picked folders.
TEST(PdfToolRequest, DryRunThroughJobRunnerCountsPickedEntries) {
  testing::TempDir temp;
  for (const char* name : {"one/a.pdf", "one/b.pdf", "one/c.pdf", "two/d.pdf"}) {
    fs::create_directories((temp / name).parent_path());
    // A header line is all each file holds, so the dry run passes although none of them has a
    // page.
    testing::write_file(temp / name, "%PDF-1.4\n");
  }
  jobs::JobContext context;
  context.dry_run = true;
  const auto result =
      jobs::run_job(merge_request({temp / "one", temp / "two"}, temp / "out.pdf"), context,
                    tool_table());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Dry run complete.");
  EXPECT_EQ(result.summary, "Combine 2 input(s) into one PDF.");

  // A failed check ends the dry run with the check's own error as the message, and the summary
  // stays empty.
  const auto single =
      jobs::run_job(merge_request({temp / "one"}, temp / "out.pdf"), context, tool_table());
  EXPECT_FALSE(single.ok);
  EXPECT_EQ(single.message, "Choose at least two files or folders to combine.");
  EXPECT_EQ(single.summary, "");
}

// One id gives two messages, depending on the kind of run: the dry run answers with the reader's
// text, the real run with "Unknown tool". A change that looks the id up in the same way for both
// would alter one of them.
TEST(PdfToolRequest, UnknownPdfIdDiffersBetweenDryAndRealRun) {
  jobs::JobRequest request = merge_request({"a.pdf", "b.pdf"}, fs::path("out.pdf"));
  // A space, which no tool id holds.
  request.tool_id = "pdf_no tool";
  jobs::JobContext dry;
  dry.dry_run = true;
  EXPECT_EQ(jobs::run_job(request, dry, tool_table()).message,
            "Unsupported PDF tool 'pdf_no tool'.");
  EXPECT_EQ(jobs::run_job(request, jobs::JobContext{}, tool_table()).message,
            "Unknown tool 'pdf_no tool'.");
}

// The marker falls back to "cvnl" only when the option is absent; a present but empty value stays
// empty, so the key has to be looked for, not the text tested. Reading also succeeds here without
// inputs or output, since check_pdf_tool_request is what refuses those.
TEST(PdfToolRequest, MergeMarkerKeepsPresentValues) {
  jobs::JobRequest request = merge_request({}, std::nullopt);
  EXPECT_EQ(read_pdf_tool_request(request)->destination.unique_marker, "cvnl");
  request.options["unique_substring"] = "";
  EXPECT_EQ(read_pdf_tool_request(request)->destination.unique_marker, "");
}

}  // namespace
}  // namespace corvanthel::tools
