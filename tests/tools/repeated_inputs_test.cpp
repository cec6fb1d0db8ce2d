// One file picked thousands of times: every planner gives each repeat a name of its own, none
// an input's or one already on disk, and plans the whole job.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/jobs/job_runner.hpp"
#include "core/platform/file_status.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/pdf/pdf_batch.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Asks three placers for the same wished path again and again, then plans one whole pdf_compress
// job as a dry run over the same repeated input. Each placer remembers what it has handed out, so
// equal arguments must give a new path on each call. The timestamp is the fixed text "T", which
// makes generated names predictable enough to put a clashing file on disk beforehand.
constexpr std::size_t kRepeats = 5'000;

TEST(RepeatedInputs, EachRepeatGetsANameOfItsOwn) {
  TempDir dir;
  testing::touch_pdf(dir / "a.pdf");
  testing::touch_pdf(dir / "a-compressed.pdf");
  // Occupies a name of the numbered pattern, so a placer that compares only with its own planned
  // names, and not with the disk, would return it.
  testing::touch_pdf(dir / "a-compressed-cvnl-T-2.pdf");
  const std::vector<PickedPdf> inputs(kRepeats,
                                      PickedPdf{.file = dir / "a.pdf", .root = dir.path()});
  struct Case {
    const char* name;
    std::function<fs::path()> place;
  };
  JobOutputPlacer unique(inputs, true, PlannedOutputMatch::same_path, "cvnl", "T");
  JobOutputPlacer overwrite(inputs, false, PlannedOutputMatch::same_file, "cvnl", "T");
  // The media placer is a free function, so its memory of planned outputs lives here and has to
  // outlast the loop of calls.
  runtime::PlannedOutputs media_planned;
  std::string media_timestamp = "T";
  const Case cases[] = {
      {.name = "PDF tools, unique names",
       .place = [&] { return unique.place(dir / "a-compressed.pdf"); }},
      {.name = "PDF tools, overwrite",
       .place = [&] { return overwrite.place(dir / "a-compressed.pdf"); }},
      {.name = "media tools, overwrite",
       .place =
           [&] {
             return place_distinct_output(dir / "a-compressed.pdf", false, media_planned,
                                          media_timestamp, "cvnl");
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<fs::path> placed;
    for (std::size_t i = 0; i < kRepeats; ++i) {
      const fs::path output = c.place();
      // Stops at the first repeated path, as thousands of further failures would say nothing new.
      ASSERT_TRUE(placed.insert(output).second) << output << " twice";
    }
    EXPECT_FALSE(placed.contains(dir / "a.pdf"));
    EXPECT_FALSE(placed.contains(dir / "a-compressed-cvnl-T-2.pdf"));
  }

  jobs::JobRequest request;
  request.tool_id = "pdf_compress";
  request.inputs = std::vector<fs::path>(kRepeats, dir / "a.pdf");
  const jobs::RunResult planned =
      jobs::run_job(request, jobs::JobContext{.dry_run = true}, tool_table());
  EXPECT_TRUE(planned.ok) << planned.message;
  EXPECT_EQ(planned.summary, "Make 5000 PDF input(s) smaller with the low preset.");
}

}  // namespace
}  // namespace corvanthel::tools
