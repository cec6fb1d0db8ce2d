// A Stop while a job of many picked files is read, checked and planned: every pass over the
// inputs looks at the flag, so the job ends as stopped at the input where the Stop came.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/job_runner.hpp"
#include "core/platform/file_status.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::size_t kInputs = 2'000;
constexpr std::size_t kStopAt = 1'000;

struct Case {
  const char* tool_id;
  const char* extension;  // empty: the inputs are folders
  std::map<std::string, std::string> options;
  std::optional<std::string> preset;
  std::optional<std::string> password;
  bool has_output_file = false;
};

// The input a path is or is made from ("in-00042.pdf", "in-00042-compressed.pdf"), if any.
std::optional<std::size_t> input_index_of(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.size() < 8 || name.compare(0, 3, "in-") != 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoul(name.substr(3, 5)));
}

// Looks of the file layer at each input and at the paths planned from it, and a Stop at the
// `stop_on`-th look at input kStopAt.
struct InputWatch {
  std::size_t looks_at_stop_input = 0;
  std::size_t stop_on = 0;  // 0: never
  std::optional<runtime::CancelFlag> flag;
  bool is_stopped = false;
  std::size_t other_looks_after_stop = 0;

  void look(const fs::path& path) {
    const std::optional<std::size_t> index = input_index_of(path);
    if (!index) {
      return;
    }
    if (*index != kStopAt) {
      other_looks_after_stop += is_stopped ? 1 : 0;
      return;
    }
    if (++looks_at_stop_input == stop_on) {
      flag->cancel();
      is_stopped = true;
    }
  }
};

jobs::RunResult plan_watched(const jobs::JobRequest& request, InputWatch& watch) {
  const testing::ScopedFileFault fault([&](platform::FileOperation, const fs::path& path) {
    watch.look(path);
    return platform::FileFault{};
  });
  jobs::JobContext context{.dry_run = true};
  watch.flag = context.cancel;
  return jobs::run_job(request, context, tool_table());
}

TEST(StopWhilePreparing, EveryPassOverTheInputsEndsAtTheInputWhereTheStopCame) {
  const Case cases[] = {
      {.tool_id = "pdf_compress", .extension = ".pdf"},
      {.tool_id = "pdf_password", .extension = ".pdf", .preset = "lock", .password = "secret"},
      {.tool_id = "pdf_merge", .extension = ".pdf", .has_output_file = true},
      {.tool_id = "pdf_split", .extension = ".pdf"},
      {.tool_id = "audio_convert", .extension = ".wav"},
      {.tool_id = "video_convert", .extension = ".mp4"},
      {.tool_id = "video_merge", .extension = ".mp4", .has_output_file = true},
      {.tool_id = "duplicate_file_finder", .extension = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool_id);
    TempDir dir;
    fs::create_directories(dir / "picked");
    jobs::JobRequest request;
    request.tool_id = c.tool_id;
    request.options = c.options;
    request.preset = c.preset;
    request.password = c.password;
    request.output_dir = dir / "out";
    if (c.has_output_file) {
      request.output = dir / "out" / (std::string("combined") + c.extension);
    }
    InputWatch watch;
    for (std::size_t index = 0; index < kInputs; ++index) {
      char name[32];
      std::snprintf(name, sizeof name, "in-%05zu%s", index, c.extension);
      const fs::path input = dir / "picked" / name;
      if (*c.extension == '\0') {
        fs::create_directories(input);
      } else {
        testing::write_file(input, "x");
      }
      request.inputs.push_back(input);
    }

    // Without a Stop: the whole plan, and how often input kStopAt is looked at on the way.
    const jobs::RunResult whole = plan_watched(request, watch);
    ASSERT_TRUE(whole.ok) << whole.message;
    const std::size_t passes = watch.looks_at_stop_input;
    ASSERT_GE(passes, 1U);

    for (std::size_t stop_on = 1; stop_on <= passes; ++stop_on) {
      SCOPED_TRACE("Stop at look " + std::to_string(stop_on) + " of " + std::to_string(passes));
      watch.looks_at_stop_input = 0;
      watch.stop_on = stop_on;
      watch.is_stopped = false;
      watch.other_looks_after_stop = 0;
      const jobs::RunResult stopped = plan_watched(request, watch);
      EXPECT_TRUE(stopped.cancelled) << stopped.message;
      EXPECT_EQ(stopped.message, runtime::kTaskStoppedText);
      EXPECT_EQ(watch.other_looks_after_stop, 0U);
    }
  }
}

}  // namespace
}  // namespace corvanthel::tools
