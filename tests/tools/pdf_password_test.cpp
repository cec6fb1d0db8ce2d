// "pdf_password": options, plans, masking, in-place replacement, and lock/unlock runs with the
// real qpdf on generated PDFs; the password never reaches a command line or a result text.
// real_helpers: PdfPasswordInvoke PdfPasswordRun
#include "core/tools/pdf/pdf_password.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/text.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/pdf_merge_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

// Table cases leave the fields they do not need at their defaults.

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::file_names_in;
using testing::touch_pdf;

// Builds the request shared by these tests. The password is optional so that a case can leave it
// out altogether, which is different from sending blank text. The output folder stays unset here,
// and tests that need one set it on the returned request.
jobs::JobRequest password_request(std::vector<fs::path> inputs, std::optional<std::string> password,
                                  std::map<std::string, std::string> options = {}) {
  jobs::JobRequest request;
  request.tool_id = "pdf_password";
  request.inputs = std::move(inputs);
  request.password = std::move(password);
  request.options = std::move(options);
  return request;
}

// A failed read is recorded with EXPECT because the ASSERT macros return without a value and so
// cannot be used in a function that returns one. After a failure the caller carries on with
// default options, so later failures in the same test may only follow from this one.
PdfPasswordOptions read_password_options(const jobs::JobRequest& request) {
  auto options = read_pdf_password_options(request);
  EXPECT_TRUE(options.ok()) << (options.ok() ? "" : options.error());
  return options.ok() ? *options : PdfPasswordOptions{};
}

TEST(PdfPasswordOptions, ReadsModesAndRefusesUnusablePasswords) {
  struct Case {
    const char* name;
    std::optional<std::string> password;
    std::map<std::string, std::string> options;
    // An empty text here means the read must succeed, and only then are the three fields below
    // compared. Fields a case leaves out are false or empty, so a case that succeeds has to name
    // its marker unless an empty one is expected.
    std::string expected_error;
    bool expected_unlock;
    bool expected_folder_mode;
    std::string expected_marker;
  };
  // The NUL cases give the length 5 explicitly, since a string built from the bare literal would
  // end after "ab" and hold no NUL. The length limits are tested on both sides of the edge: 127
  // and 128 bytes for locking, 4096 and 4097 for unlocking. A leading dash is refused only for
  // locking, where the password is an argument line of its own; unlocking joins it to
  // "--password=".
  const Case cases[] = {
      {.name = "defaults lock in place", .password = "pw", .expected_marker = "locked"},
      {.name = "DECRYPT unlocks", .password = "pw", .options = {{"mode", "DECRYPT"}},
       .expected_unlock = true, .expected_marker = "unlocked"},
      {.name = "Unlock unlocks", .password = "pw", .options = {{"mode", "Unlock"}},
       .expected_unlock = true, .expected_marker = "unlocked"},
      {.name = "other mode locks", .password = "pw", .options = {{"mode", "remove"}},
       .expected_marker = "locked"},
      {.name = "Directory is the folder mode", .password = "pw",
       .options = {{"destination_mode", "Directory"}}, .expected_folder_mode = true,
       .expected_marker = "locked"},
      {.name = "new_folder is in place", .password = "pw",
       .options = {{"destination_mode", "new_folder"}}, .expected_marker = "locked"},
      {.name = "present empty marker is kept", .password = "pw",
       .options = {{"unique_substring", ""}}, .expected_marker = ""},
      {.name = "absent password", .password = std::nullopt,
       .expected_error = "Enter a password to continue."},
      {.name = "spaces only", .password = "   ", .expected_error = "Enter a password to continue."},
      {.name = "line break", .password = "a\nb",
       .expected_error = "A password cannot contain a line break."},
      {.name = "NUL cannot lock", .password = std::string("ab\0cd", 5),
       .expected_error = "A password cannot contain a null character (U+0000)."},
      {.name = "NUL cannot unlock", .password = std::string("ab\0cd", 5),
       .options = {{"mode", "unlock"}},
       .expected_error = "A password cannot contain a null character (U+0000)."},
      {.name = "leading dash cannot lock", .password = "-pw",
       .expected_error = "A password that begins with '-' cannot be used to lock PDFs."},
      {.name = "leading dash can unlock", .password = "-pw", .options = {{"mode", "unlock"}},
       .expected_unlock = true, .expected_marker = "unlocked"},
      {.name = "127 bytes lock", .password = std::string(127, 'p'), .expected_marker = "locked"},
      {.name = "128 bytes cannot lock", .password = std::string(128, 'p'),
       .expected_error = "A password can be at most 127 bytes long."},
      {.name = "4096 bytes unlock", .password = std::string(4096, 'p'),
       .options = {{"mode", "unlock"}}, .expected_unlock = true, .expected_marker = "unlocked"},
      {.name = "4097 bytes cannot unlock", .password = std::string(4097, 'p'),
       .options = {{"mode", "unlock"}},
       .expected_error = "A password can be at most 4096 bytes long."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = read_pdf_password_options(password_request({"a.pdf"}, c.password, c.options));
    // Cases that expect an error end here, because the options may not be read from a failed
    // result.
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(options.ok());
      EXPECT_EQ(options.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(options.ok()) << options.error();
    EXPECT_EQ(options->unlock, c.expected_unlock);
    EXPECT_EQ(options->destination.is_output_folder(), c.expected_folder_mode);
    EXPECT_EQ(options->destination.unique_marker, c.expected_marker);
  }
  // With both the inputs and the password absent, the message about the inputs is the one given,
  // so the order of the two checks is fixed by this line.
  auto empty = read_pdf_password_options(password_request({}, std::nullopt));
  EXPECT_EQ(empty.error(), "Choose at least one PDF or folder.");
  // Blank text is refused, but spaces around a real password are part of it and must be kept. If
  // they were trimmed, a file locked with "  pw " could not be opened with what the user typed.
  EXPECT_EQ(read_password_options(password_request({"a.pdf"}, "  pw ")).password, "  pw ");
}

// The folder can arrive in two ways: as the request's own output_dir or as the destination_folder
// option. The option counts only while output_dir is unset, so "copies" is used first and "chosen"
// replaces it once both are there.
TEST(PdfPasswordOptions, OutputFolderFallsBackToDestinationFolder) {
  auto request = password_request({"a.pdf"}, "pw",
                                  {{"destination_mode", "output_directory"},
                                   {"destination_folder", "copies"}});
  EXPECT_EQ(read_password_options(request).destination.folder, fs::path("copies"));
  request.output_dir = fs::path("chosen");
  EXPECT_EQ(read_password_options(request).destination.folder, fs::path("chosen"));
  // In place the sent folder is not where the file goes.
  TempDir temp;
  touch_pdf(temp / "a.pdf");
  // The request still carries output_dir "chosen" and the option "copies" from above. Switching
  // only the mode shows that neither of them moves an in-place output away from its input.
  request.inputs = {temp / "a.pdf"};
  request.options["destination_mode"] = "in_place";
  auto plan = plan_pdf_password(read_password_options(request));
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->outputs, std::vector<fs::path>{temp / "a.pdf"});
}

TEST(PdfPasswordPlan, FilesFoldersAndOutputs) {
  TempDir temp;
  touch_pdf(temp / "docs" / "b.pdf");
  touch_pdf(temp / "docs" / "a.PDF");
  touch_pdf(temp / "tree" / "x" / "y" / "deep.pdf");
  testing::write_file(temp / "docs" / "notes.txt", "words");
  fs::create_directories(temp / "empty1");
  fs::create_directories(temp / "empty2");
  // This holds the mode without any folder, so a case that uses it and sets no output_dir reaches
  // the error that asks for a folder.
  const std::map<std::string, std::string> folder_mode = {{"destination_mode", "output_directory"}};

  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> options;
    std::optional<fs::path> output_dir;
    std::vector<std::string> expected_outputs;  // relative to temp, regexes
    std::string expected_error;
    std::string expected_summary;
  };
  // The first case gives b.pdf before a.PDF and expects them the other way round, which covers
  // both the sorting and the upper-case extension. In the last case the path below the given
  // folder is kept but not the folder's own name: tree/x/y/deep.pdf becomes out/x/y/deep.pdf.
  // Writing into the input's own folder in folder mode is an error, while the same path is the
  // normal result in place.
  const Case cases[] = {
      {.name = "in place, sorted", .inputs = {temp / "docs" / "b.pdf", temp / "docs" / "a.PDF"},
       .expected_outputs = {"docs/a\\.PDF", "docs/b\\.pdf"},
       .expected_summary = "Lock 2 PDF input(s)."},
      {.name = "a text file among PDFs",
       .inputs = {temp / "docs" / "b.pdf", temp / "docs" / "notes.txt"},
       .expected_error = "Input file '" + (temp / "docs" / "notes.txt").string() + "' is not a PDF."},
      {.name = "one empty folder", .inputs = {temp / "empty1"},
       .expected_error = "No PDF files were found under '" + (temp / "empty1").string() + "'."},
      {.name = "two empty folders", .inputs = {temp / "empty1", temp / "empty2"},
       .expected_error = "No PDF files were found in the selected items."},
      {.name = "folder mode without a folder", .inputs = {temp / "docs" / "b.pdf"},
       .options = folder_mode,
       .expected_error = "Choose a folder for the protected or unlocked copies."},
      {.name = "output folder is the input's folder", .inputs = {temp / "docs" / "b.pdf"},
       .options = folder_mode, .output_dir = temp / "docs",
       .expected_error = "Output path '" + (temp / "docs" / "b.pdf").string() +
                         "' would overwrite the input."},
      {.name = "sub-folders repeat below the output folder", .inputs = {temp / "tree"},
       .options = {{"destination_mode", "output_directory"}, {"mode", "unlock"}},
       .output_dir = temp / "out", .expected_outputs = {"out/x/y/deep\\.pdf"},
       .expected_summary = "Unlock 1 PDF input(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = password_request(c.inputs, "pw", c.options);
    // The output folder is set after the request is built, because password_request takes no such
    // argument.
    request.output_dir = c.output_dir;
    auto plan = plan_pdf_password(read_password_options(request));
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->summary, c.expected_summary);
    // The count is asserted first so that a missing or extra output stops the case with a plain
    // number before the paths are matched.
    ASSERT_EQ(plan->outputs.size(), c.expected_outputs.size());
    testing::expect_relative_paths_match(plan->outputs, temp.path(), c.expected_outputs);
  }
}

TEST(PdfPasswordPlan, OverwriteStillGivesOneJobDistinctOutputs) {
  TempDir temp;
  touch_pdf(temp / "one" / "x.pdf");
  touch_pdf(temp / "two" / "x.pdf");
  // Both folders hold an x.pdf, and each would map to out/x.pdf. Overwrite applies to files that
  // were there before the job; if it also applied within the job, the second copy would replace
  // the first and one input would have no output.
  auto request = password_request({temp / "one", temp / "two"}, "pw",
                                  {{"destination_mode", "output_directory"},
                                   {"conflict_mode", "overwrite"}});
  request.output_dir = temp / "out";
  auto plan = plan_pdf_password(read_password_options(request));
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->outputs.size(), 2U);
  EXPECT_EQ(plan->outputs[0], temp / "out" / "x.pdf");
  // The second name gets the marker "locked" and a stamp of 14 digits. The digits differ from run
  // to run, so only their number is checked.
  EXPECT_TRUE(std::regex_match(plan->outputs[1].filename().string(),
                               std::regex("x-locked-\\d{14}\\.pdf")))
      << plan->outputs[1];
}

TEST(PdfPasswordText, MaskHidesEveryOccurrence) {
  struct MaskCase {
    const char* name;
    const char* text;
    const char* password;
    const char* expected;
  };
  // The empty password needs a case of its own: an empty search text is found at every position,
  // so a plain replace loop would fill the text with masks or never end.
  const MaskCase masks[] = {
      {.name = "every occurrence", .text = "bad pw 'ab' then ab", .password = "ab",
       .expected = "bad pw '[password]' then [password]"},
      {.name = "case matters", .text = "AB ab", .password = "ab", .expected = "AB [password]"},
      {.name = "empty password", .text = "text", .password = "", .expected = "text"},
  };
  for (const MaskCase& c : masks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mask_password(c.text, c.password), c.expected);
  }
}

TEST(PdfPasswordArgs, PasswordGoesOnlyIntoTheArgumentFile) {
  // The leading space has to survive, since each line of the argument file is one whole argument.
  // The password is there twice, as user and as owner password, followed by the key length 256 and
  // the "--" that closes the encryption options. The target "-out.pdf" becomes "./-out.pdf" so
  // that qpdf reads it as a path and not as an option.
  const auto lock = qpdf_password_call(false, " p w", "in.pdf", "-out.pdf");
  EXPECT_EQ(lock.argument_file_text, "--encrypt\n p w\n p w\n256\n--\n");
  EXPECT_EQ(lock.args_after_file, (std::vector<std::string>{"in.pdf", "./-out.pdf"}));
  // For unlocking, the password shares its line with "--password=", so its leading space stays
  // part of the value. The --decrypt option holds no secret and can stand on the command line.
  const auto unlock = qpdf_password_call(true, " p w", "in.pdf", "out.pdf");
  EXPECT_EQ(unlock.argument_file_text, "--password= p w\n");
  EXPECT_EQ(unlock.args_after_file,
            (std::vector<std::string>{"--decrypt", "in.pdf", "out.pdf"}));
}

// Runs real jobs on PDFs in a temporary tree. Each test gets fresh folders, so it may assert the
// exact list of file names left behind, and that is how stray temporary files are noticed.
class PdfPasswordRun : public ::testing::Test {
 protected:
  TempDir temp_;
  // Declared before tmpdir_, whose initializer reads this path. Members are built in the order
  // they are declared, so moving this one below tmpdir_ would read a folder that is not yet
  // constructed.
  TempDir scratch_;
  // The private argument-file folders go here, so a leftover one is seen.
  testing::ScopedEnv tmpdir_{"TMPDIR", scratch_.path().string()};
  fs::path docs_ = temp_ / "docs";

  void SetUp() override { fs::create_directories(docs_); }

  // Counts only names with the prefix of the private folders, so other entries in the scratch
  // folder do not matter here. Tests that want no leftover of any kind look at the whole scratch
  // folder instead.
  std::vector<std::string> private_folders_left() const {
    std::vector<std::string> left;
    for (const std::string& name : file_names_in(scratch_.path())) {
      if (text::starts_with(name, ".corvanthel-qpdf-")) {
        left.push_back(name);
      }
    }
    return left;
  }

  // Goes straight from the options to run_pdf_password with a new JobContext that nobody cancels,
  // and returns when the job has ended. Without an output folder or a destination mode the inputs
  // themselves are rewritten.
  jobs::RunResult run(std::vector<fs::path> inputs, const std::string& password,
                      std::map<std::string, std::string> options = {},
                      std::optional<fs::path> output_dir = std::nullopt) {
    auto request = password_request(std::move(inputs), password, std::move(options));
    request.output_dir = std::move(output_dir);
    return run_pdf_password(read_password_options(request), jobs::JobContext{});
  }
};

// The four runs work on one file, and each needs the state the one before it left: plain, locked,
// still locked, then plain again. They cannot be reordered or split without preparing that state
// anew.
TEST_F(PdfPasswordRun, LockThenUnlockInPlace) {
  testing::write_text_pdf(docs_ / "report.pdf", 3);
  const jobs::RunResult locked = run({docs_}, " open sesame");
  ASSERT_TRUE(locked.ok) << locked.message;
  EXPECT_EQ(locked.message, "PDF locking finished.");
  EXPECT_EQ(locked.file_names, (std::vector<std::string>{"report.pdf"}));
  EXPECT_TRUE(testing::qpdf_requires_password(docs_ / "report.pdf"));
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"report.pdf"}));

  // A different password is used on purpose. An already locked file is skipped before the password
  // plays any part, and a job that only skips still counts as a success, with no output.
  const jobs::RunResult again = run({docs_}, "other");
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.skipped_file_names, (std::vector<std::string>{"report.pdf"}));
  EXPECT_EQ(again.skipped_file_reasons, (std::vector<std::string>{"This PDF is already locked."}));
  EXPECT_EQ(again.output_count, 0);

  // The password must be given with its leading space, exactly as it was for locking. This run
  // also names the file itself where the first one named its folder.
  const jobs::RunResult unlocked = run({docs_ / "report.pdf"}, " open sesame", {{"mode", "unlock"}});
  ASSERT_TRUE(unlocked.ok) << unlocked.message;
  EXPECT_EQ(unlocked.message, "PDF unlocking finished.");
  EXPECT_EQ(testing::qpdf_page_count(docs_ / "report.pdf"), 3);
  EXPECT_FALSE(testing::qpdf_requires_password(docs_ / "report.pdf"));
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"report.pdf"}));

  // Unlocking a file that is already plain is a skip and not a failure. The file is then absent
  // from file_names, which lists only the files that were changed.
  const jobs::RunResult plain = run({docs_ / "report.pdf"}, "pw", {{"mode", "unlock"}});
  ASSERT_TRUE(plain.ok) << plain.message;
  EXPECT_EQ(plain.skipped_file_names, (std::vector<std::string>{"report.pdf"}));
  EXPECT_EQ(plain.skipped_file_reasons, (std::vector<std::string>{"This PDF is not locked."}));
  EXPECT_TRUE(plain.file_names.empty());
  EXPECT_TRUE(private_folders_left().empty());
}

TEST_F(PdfPasswordRun, LocksCopiesIntoSubFolders) {
  testing::write_text_pdf(docs_ / "a" / "b" / "deep.pdf", 2);
  const jobs::RunResult result =
      run({docs_}, "pw", {{"destination_mode", "output_directory"}}, temp_ / "out");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(testing::qpdf_requires_password(temp_ / "out" / "a" / "b" / "deep.pdf"));
  // The page count is read without giving a password, so getting 2 shows that the source was left
  // unlocked as well as present.
  EXPECT_EQ(testing::qpdf_page_count(docs_ / "a" / "b" / "deep.pdf"), 2);
  EXPECT_EQ(result.output_root, (temp_ / "out").string());
}

// qpdf fails on a damaged file for reasons other than a password: that is a failure, never a
// skip, and nothing is left beside the input.
TEST_F(PdfPasswordRun, DamagedFileFailsTheLock) {
  testing::write_broken_pdf(docs_ / "broken.pdf");
  // The bytes are kept from before the run because a damaged file cannot be compared by opening
  // it.
  const std::string before = testing::read_file(docs_ / "broken.pdf");
  const jobs::RunResult result = run({docs_ / "broken.pdf"}, "pw");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(text::starts_with(result.message,
                                "Failed to protect '" + (docs_ / "broken.pdf").string() + "'.\n"))
      << result.message;
  EXPECT_EQ(testing::read_file(docs_ / "broken.pdf"), before);
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"broken.pdf"}));
  // What is wrong in plain words, never qpdf's warnings, in the message and as the reason.
  const std::string reason = "This PDF is damaged: its table of contents cannot be found.";
  EXPECT_EQ(result.message,
            "Failed to protect '" + (docs_ / "broken.pdf").string() + "'.\n" + reason);
  // The failed file and its reason are also found in the two skipped lists, although the job as a
  // whole is not ok. Code that reads these lists therefore has to look at ok to tell a failure
  // from a skip.
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"broken.pdf"}));
  EXPECT_EQ(result.skipped_file_reasons, (std::vector<std::string>{reason}));
}

// A PDF qpdf cannot read but Ghostscript repairs (its table and trailer cut off) is locked from
// a repaired copy, in place or as a copy, and its line says so; no copy is left anywhere. It is
// not encrypted, so there is nothing to unlock.
TEST_F(PdfPasswordRun, LocksAFileOnlyGhostscriptRepairsFromARepairedCopy) {
  // A folder name that speaks of passwords says nothing of the file.
  const fs::path dir = docs_ / "passwords";
  // Each page has its own width, so the widths read back at the end prove both the number of pages
  // and their order after the repair.
  testing::write_width_pdf(temp_ / "whole.pdf", {101, 102, 103});
  const std::string whole = testing::read_file(temp_ / "whole.pdf");
  const std::string cut = whole.substr(0, whole.find("xref"));
  testing::write_file(dir / "cut.pdf", cut);
  // Makes sure the cut file is really beyond qpdf. If qpdf could still read it, the job would need
  // no repaired copy and the rest of the test would prove nothing.
  ASSERT_FALSE(testing::qpdf_page_count(dir / "cut.pdf").has_value());

  // This has to run before the locking cases, because the in-place case replaces cut.pdf. The skip
  // leaves the damaged bytes as they were: unlocking does not repair a file that has no lock.
  const jobs::RunResult plain = run({dir / "cut.pdf"}, "pw", {{"mode", "unlock"}});
  ASSERT_TRUE(plain.ok) << plain.message;
  EXPECT_TRUE(plain.file_names.empty());
  EXPECT_EQ(plain.skipped_file_reasons, (std::vector<std::string>{"This PDF is not locked."}));
  EXPECT_EQ(testing::read_file(dir / "cut.pdf"), cut);

  const struct {
    const char* name;
    std::map<std::string, std::string> options;
    std::optional<fs::path> output_dir;
    fs::path locked;
  } cases[] = {
      {.name = "copy", .options = {{"destination_mode", "output_directory"}},
       .output_dir = temp_ / "out", .locked = temp_ / "out" / "cut.pdf"},
      {.name = "in place", .locked = dir / "cut.pdf"},
  };
  // The copy case must come first, as it leaves cut.pdf damaged. The in-place case ends with a
  // repaired and unlocked cut.pdf; a copy made from that would need no repair and carry no note.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const jobs::RunResult locked = run({dir / "cut.pdf"}, "pw", c.options, c.output_dir);
    ASSERT_TRUE(locked.ok) << locked.message;
    EXPECT_EQ(locked.file_names, std::vector<std::string>{"cut.pdf"});
    EXPECT_EQ(locked.file_notes,
              std::vector<std::string>{"It was damaged: a repaired copy was locked, which may "
                                       "lack its links and form fields."});
    EXPECT_TRUE(testing::qpdf_requires_password(c.locked));
    // Looks at the whole scratch folder and not just at the private folders, so a repaired copy
    // left there under some other name is seen too.
    EXPECT_TRUE(file_names_in(scratch_.path()).empty());
    // Unlocking is the way to look inside: the widths can be compared once the password is off,
    // and a match shows that the locked file held all three repaired pages.
    const jobs::RunResult unlocked = run({c.locked}, "pw", {{"mode", "unlock"}});
    ASSERT_TRUE(unlocked.ok) << unlocked.message;
    EXPECT_EQ(testing::pdf_page_widths(c.locked), (std::vector<int>{101, 102, 103}));
  }
  EXPECT_EQ(file_names_in(dir), std::vector<std::string>{"cut.pdf"});
}

// A wrong password is said as such, of the user's own file, and the file stays locked.
TEST_F(PdfPasswordRun, WrongPasswordIsSaidPlainly) {
  testing::write_text_pdf(docs_ / "plain.pdf", 1);
  ASSERT_TRUE(testing::write_locked_pdf(docs_ / "plain.pdf", docs_ / "a.pdf", "right"));
  // The plain source was needed only to make the locked file. It is removed so that the folder
  // listing below holds the input alone and shows anything the failed job left.
  fs::remove(docs_ / "plain.pdf");
  const std::string before = testing::read_file(docs_ / "a.pdf");
  const jobs::RunResult result = run({docs_ / "a.pdf"}, "wrong", {{"mode", "unlock"}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Failed to unlock '" + (docs_ / "a.pdf").string() +
                                "'.\nThe password is not right for 'a.pdf'.");
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"The password is not right for 'a.pdf'."}));
  EXPECT_EQ(testing::read_file(docs_ / "a.pdf"), before);
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"a.pdf"}));

  // A file that opens without a password keeps its owner's: a wrong one is refused the same
  // way, and no repaired copy (which Ghostscript would open without it) stands in.
  testing::write_text_pdf(docs_ / "plain.pdf", 1);
  ASSERT_TRUE(testing::write_restricted_pdf(docs_ / "plain.pdf", docs_ / "restricted.pdf", "master"));
  fs::remove(docs_ / "plain.pdf");
  const std::string restricted = testing::read_file(docs_ / "restricted.pdf");
  // The file opens for everyone, so a job that asked only whether it can be opened would accept
  // any password here. The refusal shows that the given password itself is checked.
  const jobs::RunResult owner = run({docs_ / "restricted.pdf"}, "wrong", {{"mode", "unlock"}});
  EXPECT_FALSE(owner.ok);
  EXPECT_EQ(owner.skipped_file_reasons,
            (std::vector<std::string>{"The password is not right for 'restricted.pdf'."}));
  EXPECT_EQ(testing::read_file(docs_ / "restricted.pdf"), restricted);
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"a.pdf", "restricted.pdf"}));
}

// The output folder removed while copies are written there is said as such, and not made
// again for the next file.
TEST_F(PdfPasswordRun, OutputFolderRemovedMidJobIsSaid) {
  testing::write_text_pdf(docs_ / "a.pdf", 1);
  testing::write_text_pdf(docs_ / "b.pdf", 1);
  const fs::path out = temp_ / "out";
  testing::FakeHelpers fakes;
  // The pattern matches only the call whose first argument starts with "@" and whose second ends
  // in "/b.pdf", which is the locking of b.pdf. The earlier question about its lock begins with an
  // option and passes through. The folder thus disappears after a.pdf was written and just before
  // qpdf writes the copy of b.pdf.
  fakes.add_script("qpdf", "case \"$1:$2\" in @*:*/b.pdf) rm -rf " + testing::shell_quoted(out) +
                               ";; esac\nexec qpdf \"$@\"\n");
  const jobs::RunResult result =
      run({docs_ / "a.pdf", docs_ / "b.pdf"}, "pw", {{"destination_mode", "output_directory"}}, out);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Failed to protect '" + (docs_ / "b.pdf").string() +
                                "'.\nThe folder '" + out.string() + "' is no longer there.");
  // The copy of a.pdf went away with the folder, yet it is still named, because the list records
  // what the job finished and not what is on disk afterwards.
  EXPECT_EQ(result.file_names, (std::vector<std::string>{"a.pdf"}));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

// On a full disk qpdf answers success for a file cut short: the job fails with the reason, in
// place and into an output folder, and every file is left as it was, with nothing beside it.
TEST_F(PdfPasswordRun, FullDiskFailsAndLeavesEveryFileAsItWas) {
  const fs::path disk = temp_ / "disk";
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(disk);
  // Mounting can be refused, for example without the needed rights. The test is then skipped with
  // the reason, because it cannot be run against the ordinary disk.
  if (!mount.is_mounted()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs: " << mount.refusal();
  }
  testing::write_noise_pdf(disk / "in-place.pdf", 1, 600000);
  testing::write_noise_pdf(docs_ / "copied.pdf", 2, 600000);
  // The cases share one disk and run in this order. The in-place input stays there throughout, and
  // the folder "out" appears only with the second case, which is why the expected listings differ.
  const struct {
    fs::path input;
    fs::path written;
    std::map<std::string, std::string> options;
    std::vector<std::string> left_on_disk;
  } cases[] = {
      {disk / "in-place.pdf", disk / "in-place.pdf", {}, {"in-place.pdf"}},
      {docs_ / "copied.pdf", disk / "out" / "copied.pdf",
       {{"destination_mode", "output_directory"}}, {"in-place.pdf", "out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.filename().string());
    const std::string before = testing::read_file(c.input);
    // The output folder is passed in both cases, but the first has no folder mode and so writes to
    // its input. The listing after it confirms this, as "out" is not even created.
    const jobs::RunResult result = run({c.input}, "pw", c.options, disk / "out");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Failed to protect '" + c.input.string() + "'.\nCould not write '" +
                                  c.written.string() + "': No space left on device.");
    EXPECT_EQ(testing::read_file(c.input), before);
    EXPECT_EQ(file_names_in(disk), c.left_on_disk);
    EXPECT_FALSE(fs::exists(disk / "out" / "copied.pdf"));
    // Either state is accepted because the line serves both cases: after the first there is no
    // such folder, and after the second it is there but holds no partial copy.
    EXPECT_TRUE(!fs::exists(disk / "out") || file_names_in(disk / "out").empty());
  }
}

// Unlock asks qpdf whether the file is encrypted at all. A plain file is "not locked" whatever
// the password and qpdf's warnings about it, and stays byte for byte; the owner password lifts
// the restrictions of a file that opens without a password.
TEST_F(PdfPasswordRun, UnlockGoesByWhetherTheFileIsEncrypted) {
  testing::write_text_pdf(docs_ / "plain.pdf", 2);
  // A wrong cross-reference offset: qpdf reads it with warnings and exits 3.
  std::string warned = testing::read_file(docs_ / "plain.pdf");
  // The marker "startxref\n" is 10 characters long, so adding 10 lands on the first digit of the
  // offset, and an offset such as 1234 would become 9234. The search runs from the end of the file
  // because the last marker is the one readers use. Replacing one digit keeps the file's length.
  warned.replace(warned.rfind("startxref\n") + 10, 1, "9");
  testing::write_file(docs_ / "warned.pdf", warned);
  ASSERT_EQ(testing::run_shell("qpdf --check '" + (docs_ / "warned.pdf").string() + "'").exit_code,
            3);
  // The encrypted files get a folder of their own so that it can be given as one input later
  // without taking in the plain files beside it.
  fs::create_directories(docs_ / "locked");
  ASSERT_TRUE(testing::write_restricted_pdf(docs_ / "plain.pdf",
                                            docs_ / "locked" / "restricted.pdf", "master"));
  // The two files differ in what a reader needs: restricted.pdf opens without a password and
  // both.pdf does not. The same password must remove the encryption from each.
  ASSERT_TRUE(
      testing::write_locked_pdf(docs_ / "plain.pdf", docs_ / "locked" / "both.pdf", "master"));

  const std::string plain_before = testing::read_file(docs_ / "plain.pdf");
  const jobs::RunResult wrong =
      run({docs_ / "plain.pdf", docs_ / "warned.pdf"}, "wrong", {{"mode", "unlock"}});
  ASSERT_TRUE(wrong.ok) << wrong.message;
  EXPECT_TRUE(wrong.file_names.empty());
  EXPECT_EQ(wrong.skipped_file_names, (std::vector<std::string>{"plain.pdf", "warned.pdf"}));
  EXPECT_EQ(wrong.skipped_file_reasons,
            (std::vector<std::string>{"This PDF is not locked.", "This PDF is not locked."}));
  EXPECT_EQ(testing::read_file(docs_ / "plain.pdf"), plain_before);
  // This file is compared with the text held in memory, so a rewrite that merely mended its offset
  // would be noticed as well.
  EXPECT_EQ(testing::read_file(docs_ / "warned.pdf"), warned);

  const jobs::RunResult owner = run({docs_ / "locked"}, "master", {{"mode", "unlock"}});
  ASSERT_TRUE(owner.ok) << owner.message;
  EXPECT_EQ(owner.file_names, (std::vector<std::string>{"both.pdf", "restricted.pdf"}));
  EXPECT_TRUE(owner.skipped_file_names.empty());
  for (const char* name : {"both.pdf", "restricted.pdf"}) {
    // Asks about encryption and not about needing a password, since restricted.pdf opened without
    // one even before the run and that answer would not show a change.
    EXPECT_FALSE(testing::qpdf_says_encrypted(docs_ / "locked" / name)) << name;
    EXPECT_EQ(testing::qpdf_page_count(docs_ / "locked" / name), 2) << name;
  }
  EXPECT_EQ(file_names_in(docs_ / "locked"), (std::vector<std::string>{"both.pdf", "restricted.pdf"}));
}

// A batch that fails part-way says which files were already changed, in place or as copies.
TEST_F(PdfPasswordRun, PartFailedBatchNamesTheFilesAlreadyChanged) {
  testing::write_text_pdf(docs_ / "a.pdf", 1);
  testing::write_broken_pdf(docs_ / "b.pdf");
  testing::write_text_pdf(docs_ / "c.pdf", 1);
  // The broken file stands in the middle: a.pdf is finished before it, and c.pdf comes after the
  // failure and is not reached.
  const std::vector<fs::path> inputs = {docs_ / "a.pdf", docs_ / "b.pdf", docs_ / "c.pdf"};
  const struct {
    const char* name;
    std::map<std::string, std::string> options;
    std::optional<fs::path> output_dir;
  } cases[] = {
      {.name = "copies", .options = {{"destination_mode", "output_directory"}}, .output_dir = temp_ / "out"},
      {.name = "in place"},
  };
  // The copy case leaves the inputs plain for the second one. In the other order, a.pdf would
  // already be locked when the copies are made, so it would be skipped and not listed as a
  // finished file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const jobs::RunResult result = run(inputs, "pw", c.options, c.output_dir);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(text::starts_with(result.message, "Failed to protect '" + (docs_ / "b.pdf").string()))
        << result.message;
    EXPECT_EQ(result.file_names, (std::vector<std::string>{"a.pdf"}));
    // One file was written but three were found, so the counts tell how far the batch got.
    EXPECT_EQ(result.output_count, 1);
    EXPECT_EQ(result.files_discovered, 3);
  }
  // These look at the inputs after the in-place case: the file before the failure stays locked, as
  // finished work is not undone, and the one after it is untouched.
  EXPECT_TRUE(testing::qpdf_requires_password(docs_ / "a.pdf"));
  EXPECT_FALSE(testing::qpdf_requires_password(docs_ / "c.pdf"));
}

// A qpdf that repeats its argument file in its error output: the password is masked in the
// result and never on a command line, and its argument file is a descriptor in memory that no
// folder holds.
TEST_F(PdfPasswordRun, ArgumentFileLivesInMemoryOnly) {
  testing::write_text_pdf(docs_ / "a.pdf", 1);
  testing::FakeHelpers fakes;
  const fs::path record = temp_ / "record";
  // The two questions about the file get exit code 2, which lets the job go on to lock it. On the
  // locking call the script drops the "@" to get the path of the argument file, records its own
  // arguments and what that path links to, and then fails with the file's content in its error
  // output.
  fakes.add_script("qpdf",
                   "case \"$1\" in --requires-password|--show-npages) exit 2;; esac\n"
                   "f=\"${1#@}\"\n"
                   "{ printf '%s\\n' \"$@\"; readlink \"$f\"; } > '" + record.string() + "'\n"
                   "echo \"qpdf: refused: $(tr '\\n' ' ' < \"$f\")\" >&2\n"
                   "exit 2\n");
  const jobs::RunResult result = run({docs_ / "a.pdf"}, "s3cr3t pass");
  EXPECT_FALSE(result.ok);
  // Finding the mask matters as much as not finding the password: it shows that qpdf's output
  // reached the message, so the check below does not pass merely because that output was dropped.
  EXPECT_NE(result.message.find("[password]"), std::string::npos) << result.message;
  EXPECT_EQ(result.message.find("s3cr3t"), std::string::npos) << result.message;

  const std::string recorded = testing::read_file(record);
  const auto lines = text::split_lines(recorded);
  // Four lines are needed before the indexes 0 and 3 are read; with fewer, the access would be out
  // of bounds. The full record is printed to show what the script was given.
  ASSERT_GE(lines.size(), 4U) << recorded;
  // "@/dev/fd/N", input, target, then what that descriptor is.
  EXPECT_TRUE(text::starts_with(lines[0], "@/dev/fd/")) << recorded;
  // Linux shows an anonymous in-memory file as a link that begins with "/memfd:". A real file
  // would show its folder path here.
  EXPECT_TRUE(text::starts_with(lines[3], "/memfd:")) << recorded;
  EXPECT_EQ(recorded.find("s3cr3t"), std::string::npos);
  EXPECT_TRUE(private_folders_left().empty());
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"a.pdf"}));
}

TEST_F(PdfPasswordRun, InPlaceWritesGoThroughLinks) {
  testing::write_text_pdf(docs_ / "real.pdf", 2);
  const fs::path link = temp_ / "l.pdf";
  // The link's target is relative and counts from the folder that holds the link, so l.pdf in
  // temp_ leads to docs/real.pdf whatever the working directory is.
  fs::create_symlink("docs/real.pdf", link);
  const jobs::RunResult locked = run({link}, "pw");
  ASSERT_TRUE(locked.ok) << locked.message;
  // Replacing the path by a rename would have turned the link into a regular file and left the
  // real one plain. Both are checked: the link is still a link, and its target is the file that
  // got locked.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(testing::qpdf_requires_password(docs_ / "real.pdf"));
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"real.pdf"}));

  const jobs::RunResult unlocked = run({link}, "pw", {{"mode", "unlock"}});
  ASSERT_TRUE(unlocked.ok) << unlocked.message;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::qpdf_page_count(docs_ / "real.pdf"), 2);
  // The link's folder is listed as well as the target's, since a temporary file could be left in
  // either of them.
  EXPECT_EQ(file_names_in(temp_.path()), (std::vector<std::string>{"docs", "l.pdf"}));

  // A link whose target is missing must fail by name. Writing through it would create missing.pdf,
  // so the listing of docs_ at the end has to show real.pdf alone.
  const fs::path dangling = temp_ / "dangling.pdf";
  fs::create_symlink(docs_ / "missing.pdf", dangling);
  const jobs::RunResult failed = run({dangling}, "pw");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message, "Failed to protect '" + dangling.string() + "'.\n'" +
                                dangling.string() + "' is a link to a file that does not exist.");
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"real.pdf"}));
}

// A stop while qpdf runs on the first of three files: all three are pending, nothing new is
// beside the inputs, and the argument file's folder is gone.
TEST_F(PdfPasswordRun, StopWhileQpdfRuns) {
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    testing::write_text_pdf(docs_ / name, 1);
  }
  testing::FakeHelpers fakes;
  const fs::path pid_file = temp_ / "qpdf.pid";
  // The question about the lock is answered at once, and the locking call then hangs. Its third
  // argument is the target, after the argument file and the input, and it gets some bytes before
  // the process id is recorded. The stop, which waits for that id, therefore comes when a partial
  // output already exists.
  fakes.add_script("qpdf", "case \"$1\" in --requires-password) exit 2;; esac\n"
                           "printf partial > \"$3\"\n"
                           "echo $$ > '" + pid_file.string() + "'\nsleep 30\n");
  jobs::JobContext context;
  auto request = password_request({docs_}, "pw");
  // Options are read here and not through run(), because that helper makes its own JobContext and
  // this test needs one it can cancel.
  const PdfPasswordOptions options = read_password_options(request);
  jobs::RunResult result;
  const auto pid = testing::stop_once_started(pid_file, context.cancel,
                                              [&] { result = run_pdf_password(options, context); });

  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  // The file in work counts as pending along with the two that were not started, because its
  // output was never completed.
  EXPECT_EQ(result.pending_input_names, (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
  // The listing would show the partial output if the job had left it in this folder, and a.pdf
  // being still open shows that it did not take the place of the input.
  EXPECT_EQ(file_names_in(docs_), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
  EXPECT_FALSE(testing::qpdf_requires_password(docs_ / "a.pdf"));
  EXPECT_TRUE(private_folders_left().empty());
}

// Through the job manager: a wrong password fails the job, and the password is in no event,
// snapshot or activity line; the folder name carries it so the mask shows.
TEST(PdfPasswordInvoke, WrongPasswordIsNowhere) {
  TempDir temp;
  testing::SandboxedApp app;
  const std::string secret = "Wr0ngHorse";
  // The password is made part of the folder name, so every message that names the input path would
  // show it unless it is masked.
  const fs::path docs = temp / ("docs-" + secret);
  fs::create_directories(docs);
  testing::write_text_pdf(temp / "plain.pdf", 2);
  ASSERT_TRUE(testing::write_locked_pdf(temp / "plain.pdf", docs / "locked.pdf", "right one"));
  Json request = {{"tool_id", "pdf_password"}, {"inputs", {docs.string()}},
                  {"visual_inputs", Json::array()}, {"urls", Json::array()},
                  {"password", secret}, {"dry_run", false},
                  {"options", {{"mode", "unlock"}}}};
  // The error output is captured together with the normal output, so both are searched for the
  // password.
  const testing::ShellRun run =
      testing::run_start_job_and_wait(request, testing::InvokeStderr::with_output);
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("Failed to unlock"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[password]"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(secret), std::string::npos) << run.output;

  std::string history;
  for (const auto& entry : fs::recursive_directory_iterator(app.root())) {
    if (entry.is_regular_file() && entry.path().extension() == ".tsv") {
      history += testing::read_file(entry.path());
    }
  }
  // An empty history would make the next check pass without testing anything, so some activity
  // must have been written first.
  EXPECT_FALSE(history.empty());
  EXPECT_EQ(history.find(secret), std::string::npos) << history;
  EXPECT_TRUE(testing::qpdf_requires_password(docs / "locked.pdf"));
}

// The qpdf child of a process whose command line holds `marker` and that waits in its open of a
// FIFO for a writer; 0 until there is one.
pid_t qpdf_waiting_on_fifo(pid_t parent, std::string_view marker) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the entries of /proc whose names are all digits are processes; the rest, such as "self"
    // or "meminfo", are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = testing::read_file(entry.path() / "stat");
    // The process name stands in brackets and may itself contain spaces or brackets, so the fields
    // are counted from the last ')'. In "812 (qpdf) S 640" the parent id starts 4 characters after
    // it, past a space, the state letter and another space, and reads as 640.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(qpdf)") == std::string::npos ||
        std::atol(stat.c_str() + close + 4) != parent) {
      continue;
    }
    // The kernel separates the arguments with NUL bytes here, so a marker can be found only within
    // one argument. The second file names the kernel function the process sleeps in, which tells
    // an open that waits for the other end of a FIFO from a qpdf that is merely starting.
    if (testing::read_file(entry.path() / "cmdline").find(marker) != std::string::npos &&
        testing::read_file(entry.path() / "wchan") == "wait_for_partner") {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

// Polls for that qpdf child for up to two minutes.
pid_t wait_for_qpdf_on_fifo(pid_t parent, std::string_view marker) {
  // A steady clock is used so that a change of the system time can neither cut the wait short nor
  // stretch it. On a timeout the result is still 0, which callers have to check before they pass
  // it to kill.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  pid_t found = 0;
  while (found == 0 && std::chrono::steady_clock::now() < deadline) {
    found = qpdf_waiting_on_fifo(parent, marker);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return found;
}

// kill -9 of the headless host while qpdf locks a file: qpdf dies with it, and no password is
// left on disk. The job's input is a regular file, which qpdf is given in its place a FIFO no
// one ever writes (a job refuses a FIFO as its input), so every qpdf waits there: the first one
// (the "already locked?" check) is killed, which the job takes as "not locked", and the locking
// qpdf, the one reading its arguments from a file, then waits for good.
TEST(PdfPasswordInvoke, KilledHostLeavesNoQpdfAndNoPassword) {
  TempDir temp;
  testing::SandboxedApp app;
  // The host gets this as its TMPDIR, apart from the test's own files, so that anything found in
  // it afterwards was left by the job.
  const fs::path scratch = temp / "tmp";
  fs::create_directories(scratch);
  const fs::path fifo = temp / "waits.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path input = temp / "letter.pdf";
  testing::write_text_pdf(input, 1);
  // The script appends each argument, changed or not, to the end of its list and then shifts the
  // first n away, which keeps their order and any spaces in them. It calls qpdf by its full path
  // because the bare name could lead back to the script.
  testing::FakeHelpers fakes;
  // The real qpdf, the input's path swapped for the FIFO's on its command line and in its
  // argument file.
  fakes.add_script("qpdf", "input=" + testing::shell_quoted(input) +
                               "\nfifo=" + testing::shell_quoted(fifo) +
                               "\nn=$#\nfor a in \"$@\"; do\n"
                               "  case \"$a\" in @*) sed -i \"s|$input|$fifo|\" \"${a#@}\" ;; esac\n"
                               "  [ \"$a\" = \"$input\" ] && a=\"$fifo\"\n"
                               "  set -- \"$@\" \"$a\"\ndone\nshift $n\nexec /usr/bin/qpdf \"$@\"\n");
  const Json request = {{"request",
                         {{"tool_id", "pdf_password"}, {"inputs", {input.string()}},
                          {"visual_inputs", Json::array()}, {"urls", Json::array()},
                          {"password", "s3cr3t"}, {"dry_run", false}}}};
  const fs::path host_errors = temp / "host-errors.txt";
  // The host runs in the background and the shell prints its process id, which is the only text on
  // the output because the host's own goes to /dev/null. Its errors are kept in a file so that a
  // failed wait below can show them.
  const testing::ShellRun started = testing::run_shell(
      "TMPDIR=" + testing::shell_quoted(scratch) + " " +
      testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke") + " --wait-job start_job " +
      testing::shell_quoted(request.dump()) + " >/dev/null 2>" +
      testing::shell_quoted(host_errors) + " & echo $!");
  const pid_t host = static_cast<pid_t>(std::stol(started.output));

  // The steps must keep this order: the locking qpdf is started only after the check has ended,
  // and the check waits on the FIFO until it is killed.
  const pid_t check = wait_for_qpdf_on_fifo(host, "--requires-password");
  ASSERT_NE(check, 0) << "the check's qpdf never waited on the FIFO; the host said:\n"
                      << testing::read_file(host_errors);
  ASSERT_EQ(::kill(check, SIGKILL), 0);
  // The "@" begins the argument that names the argument file, which the check does not have, so
  // this waits for the second qpdf and not for the one just killed.
  const pid_t locking = wait_for_qpdf_on_fifo(host, "@");
  ASSERT_NE(locking, 0) << "the locking qpdf never waited on the FIFO; the host said:\n"
                        << testing::read_file(host_errors);
  // SIGKILL cannot be caught, so the host has no chance to clean up or to stop its child. Whatever
  // ends qpdf and keeps the disk clear has to be in place before this moment.
  ASSERT_EQ(::kill(host, SIGKILL), 0);

  // The end of the child is not immediate, so it is polled for. The loop ends as soon as the
  // process is gone, and the two minutes are used up only in a failing run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool is_gone = false;
  while (!is_gone && std::chrono::steady_clock::now() < deadline) {
    is_gone = !platform::process_is_alive(locking);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(is_gone) << "the locking qpdf outlived the host";
  EXPECT_TRUE(file_names_in(scratch).empty());
  // After a failure the qpdf would wait on the FIFO for good, as nobody writes to it, so the test
  // ends it here.
  if (!is_gone) {
    ::kill(locking, SIGKILL);
  }
}

}  // namespace
}  // namespace corvanthel::tools
