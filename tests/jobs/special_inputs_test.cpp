// Inputs that are named pipes or devices: refused with the reason before any tool opens them,
// in a dry run, a real run and through the headless host, whatever the tool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::jobs {
namespace {

namespace fs = std::filesystem;

// Puts named pipes and a link to an endless device in front of the real tools and expects the
// exact sentence built here. Opening a pipe that has no writer can block, and /dev/zero has no
// end, so a tool that got as far as reading could hang instead of failing. One test calls run_job
// in both modes, the other goes through the headless host and looks at its exit code and output.
std::string refusal_of(const fs::path& path) {
  return "'" + path.string() +
         "' is not a regular file: a named pipe, a device or a socket cannot be used as an input.";
}

TEST(SpecialInputs, AreRefusedBeforeAnyToolOpensThem) {
  testing::SandboxedApp app;
  const fs::path fifo = app.root() / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path audio_fifo = app.root() / "pipe.mp3";
  ASSERT_EQ(::mkfifo(audio_fifo.c_str(), 0600), 0);
  const fs::path endless = app.root() / "endless.pdf";
  // The link is judged by what it points to, but the refusal must name the link, the path the
  // request gave.
  fs::create_symlink("/dev/zero", endless);
  // An ordinary file to stand beside the special ones. It comes before the pipe in one case and
  // after it in another, so the position of the bad input does not matter.
  testing::write_file(app.root() / "real.pdf", "%PDF-1.4\n");
  struct Case {
    const char* name;
    JobRequest request;
    fs::path refused;
  };
  const auto request = [&](const char* tool, std::vector<fs::path> inputs,
                           std::vector<fs::path> visuals = {}) {
    JobRequest out;
    out.tool_id = tool;
    out.inputs = std::move(inputs);
    out.visual_inputs = std::move(visuals);
    // The folder is named but not created, so its absence at the end shows that no job wrote
    // there.
    out.output_dir = app.root() / "out";
    out.password = "secret";
    return out;
  };
  const Case cases[] = {
      {"a pipe to make smaller", request("pdf_compress", {app.root() / "real.pdf", fifo}), fifo},
      {"a link to an endless device to lock", request("pdf_password", {endless}), endless},
      {"a pipe to combine", request("pdf_merge", {fifo, app.root() / "real.pdf"}), fifo},
      {"a pipe of sound", request("audio_convert", {audio_fifo}), audio_fifo},
      {"a device as a picture", request("video_from_audio", {app.root() / "real.pdf"}, {endless}),
       endless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool dry_run : {true, false}) {
      JobContext context;
      context.dry_run = dry_run;
      const RunResult result = run_job(c.request, context, tools::tool_table());
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.message, refusal_of(c.refused));
    }
  }
  // Checked once after all ten runs, five requests in two modes each.
  EXPECT_FALSE(fs::exists(app.root() / "out"));
}

// The headless host refuses the job as it is asked to start it, and ends.
TEST(SpecialInputs, TheHeadlessHostRefusesAPipeAtTheStart) {
  testing::SandboxedApp app;
  const fs::path fifo = app.root() / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const testing::ShellRun run = testing::run_start_job_and_wait(
      {{"tool_id", "pdf_compress"},
       {"inputs", {fifo.string()}},
       {"urls", Json::array()},
       {"output_dir", (app.root() / "out").string()},
       {"dry_run", false}},
      testing::InvokeStderr::with_output);
  EXPECT_EQ(run.exit_code, 1);
  // Searched for within the output, as the host may print more around it. The whole output is
  // shown if the sentence is missing.
  EXPECT_NE(run.output.find(refusal_of(fifo)), std::string::npos) << run.output;
}

}  // namespace
}  // namespace corvanthel::jobs
