// real_helpers: SharedOutputName
// Instances of the program writing the same output name into one folder at once: every
// finished file is kept, and each job names its own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Starts ten copies of the program at once from one shell command for each case, then compares the
// files they leave with the names they report. A wrapper script in place of the helper holds each
// copy until ten marker files exist, so the copies compete for one name. Each copy writes its
// answer to a file of its own, read after the shell has waited for them all.
constexpr int kInstances = 10;

// A wrapper of the real `program`: the first run of each instance waits until every instance
// has got that far, so that all of them have chosen their output names before any is written.
std::string waiting_wrapper(const std::string& program, const fs::path& arrived) {
  const std::string folder = testing::shell_quoted(arrived);
  // The marker is named by $PPID, the process that started the script, so a second helper run of
  // one instance touches the same file and adds nothing to the count. Once ten markers exist they
  // stay, and later runs pass without waiting.
  return "touch " + folder + "/$PPID\n"
         "while [ \"$(ls " + folder + " | wc -l)\" -lt " + std::to_string(kInstances) +
         " ]; do sleep 0.02; done\n" + program + " \"$@\"\n";
}

TEST(SharedOutputName, TenInstancesKeepEveryOutputAndNameTheirOwn) {
  TempDir dir;
  testing::SandboxedApp app;
  testing::write_text_pdf(dir / "doc.pdf", 2);
  testing::make_tone(dir / "song.wav", 0.5);
  testing::make_clip(dir / "clip.mp4", {.seconds = 0.5});
  struct Case {
    const char* name;
    const char* helper;
    std::string program;
    Json request;
    std::string existing = "";  // a file the output's own name already holds
    bool lists_inputs = false;  // file_names lists what was combined, not the file written
  };
  const fs::path out = dir / "out";
  const Case cases[] = {
      {.name = "Lock",
       .helper = "qpdf",
       .program = "qpdf",
       .request = {{"tool_id", "pdf_password"},
                   {"inputs", {(dir / "doc.pdf").string()}},
                   {"password", "pw"},
                   {"output_dir", out.string()},
                   {"options", {{"destination_mode", "output_directory"}}}}},
      {.name = "Make PDFs Smaller",
       .helper = "qpdf",
       .program = "qpdf",
       .request = {{"tool_id", "pdf_compress"},
                   {"inputs", {(dir / "doc.pdf").string()}},
                   {"output_dir", out.string()},
                   {"options", {{"destination_mode", "output_directory"}}}}},
      {.name = "Convert Audio",
       .helper = "ffmpeg",
       .program = "ffmpeg",
       .request = {{"tool_id", "audio_convert"},
                   {"inputs", {(dir / "song.wav").string()}},
                   {"output_dir", out.string()},
                   {"options", {{"destination_mode", "output_directory"}}}}},
      {.name = "Combine, its own name taken before",
       .helper = "qpdf",
       .program = "qpdf",
       .request = {{"tool_id", "pdf_merge"},
                   {"inputs", {(dir / "doc.pdf").string(), (dir / "doc.pdf").string()}},
                   {"output", (out / "merged.pdf").string()},
                   {"options", Json::object()}},
       .existing = "merged.pdf",
       .lists_inputs = true},
      {.name = "Combine Videos",
       .helper = "ffmpeg",
       .program = "ffmpeg",
       .request = {{"tool_id", "video_merge"},
                   {"inputs", {(dir / "clip.mp4").string(), (dir / "clip.mp4").string()}},
                   {"output", (out / "both.mp4").string()},
                   {"options", Json::object()}},
       .existing = "",
       .lists_inputs = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    // Markers left from the case before would already number ten and let the first helper run go
    // on alone, so the folder starts empty for each case.
    fs::remove_all(dir / "arrived");
    fs::create_directories(dir / "arrived");
    fs::remove_all(dir / "answers");
    fs::create_directories(dir / "answers");
    fs::create_directories(out);
    if (!c.existing.empty()) {
      testing::write_file(out / c.existing, "earlier");
    }
    testing::FakeHelpers fakes;
    fakes.add_script(c.helper, waiting_wrapper(c.program, dir / "arrived"));
    Json request = c.request;
    request["visual_inputs"] = Json::array();
    request["urls"] = Json::array();
    request["dry_run"] = false;
    const Json args = {{"request", request}};
    // The JSON travels as one single-quoted shell word. A quote inside it closes the word, adds an
    // escaped quote and opens it again, so it's becomes it'\''s.
    const std::string quoted = "'" + text::replace_all(args.dump(), "'", "'\\''") + "'";
    std::string line;
    for (int i = 0; i < kInstances; ++i) {
      line += testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke") +
              " --wait-job start_job " + quoted + " > " +
              testing::shell_quoted(dir / "answers" / std::to_string(i)) + " 2>/dev/null &\n";
    }
    // A plain wait returns 0 whatever the background commands returned, so this proves only that
    // the shell ran. Whether each job succeeded is read from its answer below.
    ASSERT_EQ(testing::run_shell(line + "wait\n").exit_code, 0);

    std::set<std::string> reported;
    for (int i = 0; i < kInstances; ++i) {
      // Parsing without exceptions turns an empty or broken answer into a value that is no object,
      // so the next check fails with the number of the instance.
      const Json snapshot =
          Json::parse(testing::read_file(dir / "answers" / std::to_string(i)), nullptr, false);
      ASSERT_TRUE(snapshot.is_object()) << i;
      EXPECT_EQ(snapshot["state"], "finished") << snapshot.dump();
      const std::string output =
          fs::path(snapshot["result"]["output_path"].get<std::string>()).filename().string();
      reported.insert(output);
      if (!c.lists_inputs) {
        EXPECT_EQ(snapshot["result"]["file_names"], Json::array({output})) << snapshot.dump();
      }
    }
    std::vector<std::string> kept = testing::file_names_in(out);
    if (!c.existing.empty()) {
      EXPECT_EQ(testing::read_file(out / c.existing), "earlier");
      std::erase(kept, c.existing);
    }
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(kInstances));
    // Names on disk are distinct by nature, so ten kept files equal to the reported set also prove
    // ten different reports. Two instances claiming one name would leave the set with nine.
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), reported);
    // A name without the marker passes as well, because find and rfind then both return npos.
    for (const std::string& name : kept) {
      // One marker in each name, never a marker on a marked name.
      EXPECT_EQ(name.find("-cvnl-"), name.rfind("-cvnl-")) << name;
      EXPECT_EQ(name.find("-locked-"), name.rfind("-locked-")) << name;
    }
  }
}

}  // namespace
}  // namespace corvanthel::tools
