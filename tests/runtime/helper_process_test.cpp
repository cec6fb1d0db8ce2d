// Helper runs: line handling, capture decoding, verdicts, stops that leave nothing behind.
#include "core/runtime/helper_process.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kit/fake_helpers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::runtime {
namespace {

namespace fs = std::filesystem;
using testing::FakeHelpers;
using testing::FakeHelperSpec;

// Sets up fake helper programs with FakeHelpers and runs them through the real process code. The
// streaming tests start a fake by its path and check lines, sinks and cancelling; the tests of
// run_helper start one by name and check how exit code and standard error become a verdict. The
// last test calls helper_error_text on fixed texts and starts no process. kReplacement is U+FFFD
// in UTF-8, which the expected texts hold wherever a helper wrote a byte that is not valid UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// LF ends a line and takes the CRs directly before it along; a CR anywhere else is kept. Each line
// is stored with one LF, which is why "a\nlast" comes back as "a\nlast\n".
TEST(HelperStreamingTest, LinesArriveWithoutTheirLineEnds) {
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  };
  // Two bad bytes in a row give two replacement characters, not one, and the lines after them must
  // still arrive.
  const Case cases[] = {
      {.name = "CRLF then LF", .written = "one\r\ntwo\n", .expected = "one\ntwo\n"},
      {.name = "last line without a line end", .written = "a\nlast", .expected = "a\nlast\n"},
      {.name = "nothing", .written = "", .expected = ""},
      {.name = "two CRs before LF", .written = "x\r\r\n", .expected = "x\n"},
      {.name = "CR inside a line stays", .written = "10%\r20%\r30%\n", .expected = "10%\r20%\r30%\n"},
      {.name = "invalid UTF-8 is replaced and reading goes on",
       .written = "ok\n\xff\xfe bad\nafter\n",
       .expected = "ok\n" + kReplacement + kReplacement + " bad\nafter\n"},
      {.name = "a line longer than the read buffer",
       .written = std::string(20000, 'x') + "\nend\n",
       .expected = std::string(20000, 'x') + "\nend\n"},
  };
  FakeHelpers fakes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes go to both outputs, so one expected text serves for the two.
    const fs::path program =
        fakes.add("lines", {.stdout_bytes = c.written, .stderr_bytes = c.written});
    // Runs once without a flag and once with a flag that is never set; the result must not depend
    // on which.
    for (const auto& cancel : {std::optional<CancelFlag>(), std::optional(CancelFlag())}) {
      Result<HelperOutput> output = run_helper_streaming(HelperCommand(program), cancel);
      ASSERT_TRUE(output.ok()) << output.error();
      EXPECT_EQ(output->stdout_text, c.expected);
      EXPECT_EQ(output->stderr_text, c.expected);
      EXPECT_EQ(output->exit_code, 0);
      EXPECT_FALSE(output->cancelled);
    }
  }
}

// Both outputs carry over a megabyte, far more than a pipe holds. If reading stopped at the bad
// byte, the helper would block in its write and never reach exit 0.
TEST(HelperStreamingTest, InvalidByteThenAMegabyteRunsToExitZero) {
  FakeHelpers fakes;
  std::string big = "\xff\n";
  const std::string line = std::string(1023, 'a') + "\n";
  // The 2 extra bytes make up for the bad byte and its LF, so exactly 1024 lines of 1024 bytes
  // follow them.
  while (big.size() < (1U << 20) + 2) {
    big += line;
  }
  const fs::path program = fakes.add("loud", {.stdout_bytes = big, .stderr_bytes = big});
  // Keeps copies, so the checks below do not depend on how long the views given to the sink stay
  // valid.
  std::vector<std::string> sunk;
  Result<HelperOutput> output = run_helper_streaming(
      HelperCommand(program), CancelFlag(),
      {.on_stdout_line = [&](std::string_view text) { sunk.emplace_back(text); }});
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(output->stdout_text.size(), big.size() + 2);  // U+FFFD is 3 bytes for 1
  EXPECT_EQ(output->stderr_text.size(), big.size() + 2);
  // One line for the bad byte and (1048578 - 2) / 1024 = 1024 for the rest, so 1025 calls of the
  // sink.
  ASSERT_EQ(sunk.size(), 1 + (big.size() - 2) / line.size());
  EXPECT_EQ(sunk.front(), kReplacement);
  EXPECT_EQ(sunk.back(), std::string(1023, 'a'));
}

// The helper starts a child of its own, and both must be gone when run_helper_streaming returns.
// In the second row TERM has no effect on either, so the row passes only if the stop goes on to
// something stronger.
TEST(HelperStreamingTest, CancelStopsHelperAndItsChildKeepingLines) {
  struct Case {
    const char* name;
    bool ignores_term;
  };
  const Case cases[] = {{.name = "helper obeys TERM", .ignores_term = false},
                        {.name = "helper and child ignore TERM", .ignores_term = true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHelpers fakes;
    const fs::path pid_file = fakes.dir() / "helper.pid";
    const fs::path child_file = fakes.dir() / "child.pid";
    const fs::path program = fakes.add("hang", {.stdout_bytes = "first line\n",
                                                .child_pid_file = child_file,
                                                .pid_file = pid_file,
                                                .ignores_term = c.ignores_term});
    CancelFlag cancel;
    std::optional<pid_t> helper_pid;
    std::optional<pid_t> child_pid;
    // Needs its own thread, because the run below blocks this one. Both pid files are read before
    // the cancel, so the stop meets a helper and a child that have started.
    std::thread canceller([&] {
      helper_pid = testing::read_pid_file(pid_file);
      child_pid = testing::read_pid_file(child_file);
      cancel.cancel();
    });
    Result<HelperOutput> output = run_helper_streaming(HelperCommand(program), cancel);
    // Has to come before the pids are read and before an ASSERT can leave the function: destroying
    // a thread that was not joined ends the whole test program.
    canceller.join();
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_TRUE(output->cancelled);
    // A cancelled run has no exit code, so callers must look at cancelled before they use it.
    EXPECT_FALSE(output->exit_code);
    // A pid that could not be read fails here; otherwise the two checks below would have no
    // process to ask about.
    ASSERT_TRUE(helper_pid && child_pid);
    EXPECT_FALSE(platform::process_is_alive(*helper_pid));
    EXPECT_FALSE(platform::process_is_alive(*child_pid));
    // The line may or may not have been read before the stop; nothing else can be there.
    EXPECT_TRUE(output->stdout_text.empty() || output->stdout_text == "first line\n");
  }
}

// A program that cannot be started gives a failed Result, not an output with an exit code, and the
// error must name the program.
TEST(HelperStreamingTest, StartFailureIsAnError) {
  Result<HelperOutput> output =
      run_helper_streaming(HelperCommand("corvanthel-no-such-helper"), CancelFlag());
  ASSERT_FALSE(output.ok());
  EXPECT_NE(output.error().find("corvanthel-no-such-helper"), std::string::npos);
}

// Unlike the streaming run, this one keeps the CRLF and adds no line end. The byte c3 opens a
// two-byte character that "(" cannot complete, so only c3 is replaced and "(" stays.
TEST(HelperToEndTest, CapturesBothOutputsLeniently) {
  FakeHelpers fakes;
  const fs::path program =
      fakes.add("mixed", {.stdout_bytes = "a\r\nb\xc3(", .stderr_bytes = "warn\n", .exit_code = 4});
  Result<HelperCapture> capture = run_helper_to_end(HelperCommand(program));
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_EQ(capture->stdout_text, "a\r\nb" + kReplacement + "(");
  EXPECT_EQ(capture->stderr_text, "warn\n");
  // A nonzero exit is still a successful capture; judging the code is left to the caller.
  EXPECT_EQ(capture->exit_code, 4);
}

TEST(HelperToEndTest, BareNamesAreSearchedOnPathAndArgumentsPassWhole) {
  testing::TempDir dir;
  HelperCommand command("sh");
  // After -c and the script, sh takes the next argument as its own name, so the second "sh" is not
  // printed. printf repeats its format for each of the two that remain, and the bar after "two
  // words" shows that the space did not split it.
  command.args = {"-c", "printf '%s|' \"$@\"; pwd", "sh", "two words",
                  helper_path_arg("-dash.pdf")};
  // The pwd at the end of the script prints this folder, which proves that the setting reached the
  // process.
  command.current_dir = dir.path();
  Result<HelperCapture> capture = run_helper_to_end(command);
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_EQ(capture->stdout_text, "two words|./-dash.pdf|" + dir.path().string() + "\n");
}

// A helper would take an argument that begins with a dash for an option; "./" in front names the
// same file without that risk. Only the very first character matters, so "a/-b.pdf" stays as it
// is.
TEST(HelperArgTest, RelativePathsBeginningWithDashGetDotSlash) {
  struct Case {
    const char* name;
    fs::path input;
    std::string expected;
  };
  const Case cases[] = {
      {.name = "relative dash", .input = "-out.pdf", .expected = "./-out.pdf"},
      {.name = "bare dash", .input = "-", .expected = "./-"},
      {.name = "absolute", .input = "/tmp/-x.pdf", .expected = "/tmp/-x.pdf"},
      {.name = "dash deeper down", .input = "a/-b.pdf", .expected = "a/-b.pdf"},
      {.name = "ordinary", .input = "in.pdf", .expected = "in.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(helper_path_arg(c.input), c.expected);
  }
}

// The exit code alone does not decide. Exit 0 with noise on standard error is ok and has no
// message, but exit 0 with a full-disk line is a failure. A failure shows the trimmed standard
// error, or "NAME failed." if that is empty; standard output is not used.
TEST(RunHelperTest, Verdicts) {
  struct Case {
    const char* name;
    const char* helper;
    FakeHelperSpec spec;
    HelperOutcomeKind expected_kind;
    std::string expected_message;
    // A mark beside the kind, not a kind of its own: a full disk is still reported as failed.
    bool expected_disk_full = false;
  };
  const Case cases[] = {
      {.name = "exit 0",
       .helper = "qpdf",
       .spec = {.stderr_bytes = "noise\n"},
       .expected_kind = HelperOutcomeKind::ok,
       .expected_message = ""},
      {.name = "exit 1 with a padded message",
       .helper = "ffmpeg",
       .spec = {.stdout_bytes = "ignored\n", .stderr_bytes = "  bad input  \n", .exit_code = 1},
       .expected_kind = HelperOutcomeKind::failed,
       .expected_message = "bad input"},
      {.name = "exit 1 without a message",
       .helper = "qpdf",
       .spec = {.exit_code = 1},
       .expected_kind = HelperOutcomeKind::failed,
       .expected_message = "qpdf failed."},
      {.name = "exit 2 with several lines",
       .helper = "gs",
       .spec = {.stderr_bytes = "one\ntwo\n", .exit_code = 2},
       .expected_kind = HelperOutcomeKind::failed,
       .expected_message = "one\ntwo"},
      // ffmpeg 5.1 exits 0 when the end of its output cannot be written.
      {.name = "exit 0 over a full disk",
       .helper = "ffmpeg",
       .spec = {.stderr_bytes = "Error writing trailer of /m/a.mkv: No space left on device\n"},
       .expected_kind = HelperOutcomeKind::failed,
       .expected_message = "Error writing trailer of /m/a.mkv: No space left on device",
       .expected_disk_full = true},
      {.name = "exit 1 over a full disk",
       .helper = "ffmpeg",
       .spec = {.stderr_bytes = "av_interleaved_write_frame(): No space left on device\n",
                .exit_code = 1},
       .expected_kind = HelperOutcomeKind::failed,
       .expected_message = "av_interleaved_write_frame(): No space left on device",
       .expected_disk_full = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each row, because several rows add a fake under the same name with another
    // behaviour.
    FakeHelpers fakes;
    fakes.add(c.helper, c.spec);
    const HelperOutcome outcome = run_helper(c.helper, {"--flag"}, CancelFlag());
    EXPECT_EQ(outcome.kind, c.expected_kind);
    EXPECT_EQ(outcome.message, c.expected_message);
    EXPECT_EQ(outcome.is_disk_full, c.expected_disk_full);
  }
}

// $$ is the pid of the script's own shell, so the helper ends by a signal and has no exit code.
// That must count as failed, and with nothing on standard error the message is the general one.
TEST(RunHelperTest, SignalEndIsAFailure) {
  FakeHelpers fakes;
  fakes.add_script("pdfcpu", "kill -USR1 $$\n");
  const HelperOutcome outcome = run_helper("pdfcpu", {}, CancelFlag());
  EXPECT_TRUE(outcome.is_failed());
  EXPECT_EQ(outcome.message, "pdfcpu failed.");
}

// A flag that is already set gives cancelled even though the helper is there. A helper that cannot
// be found gives a failure whose text tells the user what to do.
TEST(RunHelperTest, NothingStartsWhenCancelledOrNotReady) {
  FakeHelpers fakes;
  // The fake would write its pid here on starting, so a missing file at the end proves that it
  // never ran.
  const fs::path marker = fakes.dir() / "started";
  fakes.add("qpdf", {.pid_file = marker});
  CancelFlag cancel;
  cancel.cancel();
  EXPECT_TRUE(run_helper("qpdf", {}, cancel).is_cancelled());

  const HelperOutcome missing =
      run_helper("corvanthel-absent-helper", {}, CancelFlag());
  EXPECT_TRUE(missing.is_failed());
  EXPECT_EQ(missing.message,
            "Helper 'corvanthel-absent-helper' is not ready. Run setup from Settings first.");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(RunHelperTest, ArgumentsReachTheHelperAndSinksSeeLines) {
  FakeHelpers fakes;
  const fs::path args_file = fakes.dir() / "args";
  fakes.add("ffmpeg", {.stdout_bytes = "out 1\nout 2\n",
                       .stderr_bytes = "progress=1\r\nprogress=2\n",
                       .args_file = args_file});
  std::vector<std::string> err_lines;
  // Only the sink for standard error is given; the one for standard output may be left out
  // although the helper writes there.
  const HelperOutcome outcome =
      run_helper("ffmpeg", {"-i", "in file.wav", "-y"}, CancelFlag(),
                 {.on_stderr_line = [&](std::string_view line) { err_lines.emplace_back(line); }});
  EXPECT_TRUE(outcome.is_ok()) << outcome.message;
  // The fake writes one argument to a line, so "in file.wav" on a single line shows that it was
  // passed whole.
  EXPECT_EQ(testing::read_file(args_file), "-i\nin file.wav\n-y\n");
  // The sink gets its lines without line ends, and the CR of the first one is gone too.
  EXPECT_EQ(err_lines, (std::vector<std::string>{"progress=1", "progress=2"}));
}

// What a user is shown of a helper's standard error.
TEST(HelperErrorText, FirstErrorLinesWithoutBannerWarningsOrProgress) {
  struct Case {
    const char* name;
    std::string stderr_text;
    // Lines are joined by LF with none after the last. Empty if only warnings were written.
    std::string expected;
  };
  // Four lines, more than the three that are shown, so the error behind them would be lost if they
  // were not dropped first.
  const std::string banner =
      "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025 the FFmpeg developers\n"
      "  built with gcc 12 (Debian 12.2.0-14)\n"
      "  configuration: --prefix=/usr --extra-version=0+deb12u1\n"
      "  libavutil      57. 28.100 / 57. 28.100\n";
  // A mark is "[name @ 0xHEX]" and a space at the start of a line. Several in a row all go, and
  // hex digits may be capitals. With no name, no space or a digit that is not hex, it is ordinary
  // text. A mark with nothing behind it stays, since it is all the line has.
  const Case cases[] = {
      {.name = "ffmpeg: banner and stream listing dropped",
       .stderr_text = banner + "Input #0, matroska,webm, from 'a.mkv':\n  Duration: 00:18:52.00\n"
                               "a.mkv: Invalid data found when processing input\n",
       .expected = "a.mkv: Invalid data found when processing input"},
      {.name = "qpdf: warnings dropped, the error kept",
       .stderr_text = "WARNING: /home/u/a.pdf: file is damaged\n"
                      "WARNING: /home/u/a.pdf (offset 10): xref not found\n"
                      "qpdf: /home/u/a.pdf: unable to find trailer dictionary\n",
       .expected = "qpdf: /home/u/a.pdf: unable to find trailer dictionary"},
      {.name = "at most three lines",
       .stderr_text = "one\ntwo\nthree\nfour\n",
       .expected = "one\ntwo\nthree"},
      {.name = "only warnings leave nothing",
       .stderr_text = "WARNING: a.pdf: damaged\nqpdf: operation succeeded with warnings\n",
       .expected = ""},
      {.name = "ffmpeg: object marks before a line dropped",
       .stderr_text = "[libvorbis @ 0x560b0e9e3d00] encoder setup failed\n"
                      "[graph 0 input from stream 0:0 @ 0x55c8017] [aac @ 0x55C801754D00] "
                      "Unsupported channel layout \"1 channels\"\n"
                      "Error while opening encoder for output stream #0:0\n",
       .expected = "encoder setup failed\nUnsupported channel layout \"1 channels\"\n"
                   "Error while opening encoder for output stream #0:0"},
      {.name = "only that shape of mark is dropped",
       .stderr_text = "[aac @ 0xZZ] not hex\n[@ 0x1a] no name\n[mp3 @ 0x1a]no space\n",
       .expected = "[aac @ 0xZZ] not hex\n[@ 0x1a] no name\n[mp3 @ 0x1a]no space"},
      {.name = "a mark inside a line or alone is kept",
       .stderr_text = "a.mp3 [aac @ 0x1a] not first\n[aac @ 0x1a]\n",
       .expected = "a.mp3 [aac @ 0x1a] not first\n[aac @ 0x1a]"},
      {.name = "a long line is cut at a character",
       .stderr_text = std::string(497, 'x') + "\xc3\xa9\xc3\xa9\n",
       .expected = std::string(497, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = helper_error_text(c.stderr_text);
    EXPECT_EQ(text, c.expected);
    // The longest row has 497 + 4 = 501 bytes. Its result is 497 bytes and three dots, 500 in all,
    // with neither two-byte character cut in half; the dots count towards the limit.
    EXPECT_LE(text.size(), kHelperErrorTextLimit);
  }
}

}  // namespace
}  // namespace corvanthel::runtime
