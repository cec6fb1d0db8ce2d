// Output destination rules: modes, time stamps, markers, unique names and the small helpers.
#include "core/runtime/output_rules.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>

#include "core/platform/file_status.hpp"
#include "core/text.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::runtime {
namespace {

namespace fs = std::filesystem;

TEST(OutputTimestampTest, FourteenDigitsInUtc) {
  struct Case {
    std::int64_t seconds;
    const char* expected;
  };
  // The first value reads as 23:59:59 only in UTC, 1709208000 falls on 29 February 2024, and
  // 4107542400 is 1 March 2100, a year without a leap day. A time before 1970 is held at the
  // epoch, so -5 gives the same text as 0.
  const Case cases[] = {
      {946684799, "19991231235959"}, {1772600767, "20260304050607"},
      {1709208000, "20240229120000"}, {4107542400, "21000301000000"},
      {0, "19700101000000"},          {-5, "19700101000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(output_timestamp_text_from_seconds(c.seconds), c.expected);
  }
  const std::string now = output_timestamp_text();
  // Two calls within one second give the same text, so a name built from it needs the counter as
  // well.
  EXPECT_EQ(now.size(), 14U);
  EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
}

TEST(UniqueNamesTest, MarkersAndCandidates) {
  struct MarkerCase {
    const char* input;
    const char* expected;
  };
  // Spaces at the ends go and an inner space becomes a hyphen, while an inner tab and a slash are
  // dropped with nothing in their place. Both bytes of an accented letter go, and a marker of dots
  // alone ends up empty, which the candidates below treat as no marker.
  const MarkerCase markers[] = {
      {"  my mark!  ", "my-mark"}, {"\xc3\xa9t\xc3\xa9", "t"}, {"...", ""},
      {"a_b-C9", "a_b-C9"},        {"tab\there/x", "tabherex"},
  };
  for (const MarkerCase& c : markers) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(clean_unique_marker(c.input), c.expected);
  }

  struct Case {
    const char* name;
    fs::path wanted;
    const char* marker;
    std::uint64_t counter;
    fs::path expected;
  };
  // The number in the name is one above the counter: 0 adds none, 1 gives -2 and 2 gives -3. An
  // empty marker leaves out its hyphen too. A name without an extension gets .pdf, and .hidden is
  // such a name because std::filesystem counts a lone leading dot as part of the stem.
  const Case cases[] = {
      {"first", "/out/report.pdf", "cvnl", 0, "/out/report-cvnl-T.pdf"},
      {"second", "/out/report.pdf", "cvnl", 1, "/out/report-cvnl-T-2.pdf"},
      {"no marker", "/out/report.pdf", "", 2, "/out/report-T-3.pdf"},
      {"no extension", "/out/notes", "cvnl", 0, "/out/notes-cvnl-T.pdf"},
      {"hidden name", "/out/.hidden", "cvnl", 0, "/out/.hidden-cvnl-T.pdf"},
      {"last extension only", "a.tar.gz", "m", 0, "a.tar-m-T.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unique_name_candidate(c.wanted, "T", c.marker, c.counter), c.expected);
  }
}

// The name after a taken one: a candidate counts on with its own time stamp and one marker;
// any other name, a number at its end included, gets its first candidate.
TEST(UniqueNamesTest, NextNameAfterATakenOne) {
  // The stamp inside the taken names differs from the fresh 2099 one passed below, so each answer
  // shows whether the old candidate was counted on or a new one was begun.
  const std::string stamp = "20260101120000";
  struct Case {
    const char* name;
    std::string taken;
    std::string marker;
    std::string expected;
  };
  // A number counts only behind a time stamp, so the 1 of report_page-1 is left alone while -9
  // after a stamp becomes -10. The marker is cleaned before it is looked for: with "from audio", a
  // name holding from-audio is counted on, but one holding the raw space is not and gets the
  // marker once more.
  const Case cases[] = {
      {"a plain name", "/d/report.pdf", "cvnl", "/d/report-cvnl-20991231235959.pdf"},
      {"a page number is no counter", "/d/report_page-1.pdf", "cvnl",
       "/d/report_page-1-cvnl-20991231235959.pdf"},
      {"a candidate", "/d/report-cvnl-" + stamp + ".pdf", "cvnl",
       "/d/report-cvnl-" + stamp + "-2.pdf"},
      {"a counted candidate", "/d/report-cvnl-" + stamp + "-9.pdf", "cvnl",
       "/d/report-cvnl-" + stamp + "-10.pdf"},
      {"a candidate without a marker", "/d/report-" + stamp + ".mp3", "",
       "/d/report-" + stamp + "-2.mp3"},
      {"another marker", "/d/report-other-" + stamp + ".pdf", "cvnl",
       "/d/report-other-" + stamp + "-cvnl-20991231235959.pdf"},
      {"a marker with a space", "/d/song-from audio-" + stamp + ".mp4", "from audio",
       "/d/song-from audio-" + stamp + "-from-audio-20991231235959.mp4"},
      {"the same marker cleaned", "/d/song-from-audio-" + stamp + ".mp4", "from audio",
       "/d/song-from-audio-" + stamp + "-2.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_unique_name(c.taken, "20991231235959", c.marker).string(), c.expected);
  }
}

TEST(FileNamePartTest, NamesThatLeaveTheFolderAreRefused) {
  struct Case {
    // A std::string, so that the case with a NUL keeps all three of its bytes; a C string would
    // end after the first.
    std::string value;
    bool is_refused;
  };
  // A part is refused when it holds a slash or a NUL, or is exactly one or two dots, because the
  // finished name would then lead to another folder or be cut short. Three dots, dots between
  // spaces, a leading hyphen and a backslash are ordinary characters in a POSIX file name.
  const Case cases[] = {
      {"-x/../../outside/victim", true},
      {"/tmp/x", true},
      {".", true},
      {"..", true},
      {std::string("a\0b", 3), true},
      {"dir/", true},
      {"", false},
      {"...", false},
      {" .. ", false},
      {"-compressed", false},
      {"back\\slash", false},
      {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Result<void> checked = check_file_name_part(c.value);
    EXPECT_EQ(!checked.ok(), c.is_refused);
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(),
                "'" + text::to_valid_utf8_lossy(c.value) + "' cannot be used in a file name.");
    }
  }
}

TEST(UniqueNamesTest, TakenPathsAreNeverAnswered) {
  testing::TempDir dir;
  const fs::path wanted = dir / "report.pdf";
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::vector<fs::path> planned;
    bool wanted_is_dangling_link;
    std::string expected;
  };
  // A file on disk and a path that is only planned count alike as taken. A wanted name that is
  // neither comes back unchanged, with no marker or stamp. With report.pdf and the first two
  // candidates on disk, the third, numbered -3, is the answer.
  const Case cases[] = {
      {.name = "free and unplanned", .expected = "report.pdf"},
      {.name = "planned only", .planned = {dir.path().string() + "//report.pdf"},
       .expected = "report-cvnl-T.pdf"},
      {.name = "two candidates taken",
       .existing = {"report.pdf", "report-cvnl-T.pdf", "report-cvnl-T-2.pdf"},
       .expected = "report-cvnl-T-3.pdf"},
      {.name = "candidate planned", .existing = {"report.pdf"},
       .planned = {dir / "report-cvnl-T.pdf"}, .expected = "report-cvnl-T-2.pdf"},
      {.name = "dangling link counts as taken", .wanted_is_dangling_link = true,
       .expected = "report-cvnl-T.pdf"},
      {.name = "planned path differing in case is another path",
       .planned = {dir / "REPORT.pdf"}, .expected = "report.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    const fs::path target = folder / "report.pdf";
    for (const std::string& name : c.existing) {
      testing::write_file(folder / name, "x");
    }
    if (c.wanted_is_dangling_link) {
      // The target is not made, so a check that follows links would call the name free, and a
      // later write would create the target through the link.
      fs::create_symlink(folder / "missing-target", target);
    }
    PlannedOutputs planned;
    for (const fs::path& path : c.planned) {
      // The table's paths lie below dir, but each case searches a folder of its own, so the part
      // below dir is moved there.
      planned.add(folder.path() / path.lexically_relative(dir.path()));
    }
    // The marker arrives with spaces around it and still gives -cvnl-, so it is cleaned on the
    // way. The form that uses folder listings has to give the same answer.
    EXPECT_EQ(make_unique_output_path(target, planned, "T", " cvnl "), folder / c.expected);
    ExistingNames existing;
    EXPECT_EQ(make_unique_output_path(target, planned, "T", " cvnl ", existing),
              folder / c.expected);
  }
}

// The folder listings answer every path as a lookup of that path would.
TEST(ExistingNamesTest, AgreesWithLookingUpEachPath) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", "x");
  testing::write_file(dir / "sub" / "b.pdf", "x");
  fs::create_symlink(dir / "missing-target", dir / "dangling.pdf");
  fs::create_directory_symlink(dir / "sub", dir / "sub-link");
  struct Case {
    const char* name;
    fs::path path;
    bool is_taken;
  };
  // Taken means that a directory entry is there, whatever its kind. A listing holds only plain
  // entry names, so the harder spellings are a trailing separator, which leaves the path's file
  // name empty, and a final dot, which names the folder itself. Nothing can lie below a regular
  // file, so such a path is free.
  const Case cases[] = {
      {.name = "a file", .path = dir / "a.pdf", .is_taken = true},
      {.name = "a name spelled in other case", .path = dir / "A.pdf", .is_taken = false},
      {.name = "a name that is not there", .path = dir / "c.pdf", .is_taken = false},
      {.name = "a dangling link", .path = dir / "dangling.pdf", .is_taken = true},
      {.name = "a folder", .path = dir / "sub", .is_taken = true},
      {.name = "below a folder", .path = dir / "sub" / "b.pdf", .is_taken = true},
      {.name = "below a link to a folder", .path = dir / "sub-link" / "b.pdf", .is_taken = true},
      {.name = "below ..", .path = dir / "sub" / ".." / "a.pdf", .is_taken = true},
      {.name = "doubled separators", .path = dir.path().string() + "//sub//b.pdf",
       .is_taken = true},
      {.name = "below a folder that is not there", .path = dir / "none" / "a.pdf",
       .is_taken = false},
      {.name = "below a file", .path = dir / "a.pdf" / "a.pdf", .is_taken = false},
      {.name = "a folder named with a trailing separator", .path = dir.path().string() + "/sub/",
       .is_taken = true},
      {.name = "a folder named by .", .path = dir / "sub" / ".", .is_taken = true},
  };
  ExistingNames existing;
  // Each path twice: once while its folder is first listed, once from the listing.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + c.path.string());
      // The plain lookup is held against the table first, so a wrong expectation stops the test
      // here and is not blamed on the listing.
      ASSERT_EQ(platform::path_is_taken(c.path), c.is_taken);
      EXPECT_EQ(existing.is_taken(c.path), c.is_taken);
    }
  }
}

// A folder that cannot be listed is asked path by path.
TEST(ExistingNamesTest, FolderThatCannotBeListedIsAskedPathByPath) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", "x");
  // Only the listing is made to fail; other operations get error number 0 and run as usual.
  testing::ScopedFileFault refuse([](platform::FileOperation operation, const fs::path&) {
    return platform::FileFault{.error_number = operation == platform::FileOperation::list ? EACCES
                                                                                          : 0};
  });
  ExistingNames existing;
  EXPECT_TRUE(existing.is_taken(dir / "a.pdf"));
  EXPECT_FALSE(existing.is_taken(dir / "b.pdf"));
  // The file appears after its name was answered as free. An answer remembered from the first
  // question would be out of date here.
  testing::write_file(dir / "b.pdf", "x");
  EXPECT_TRUE(existing.is_taken(dir / "b.pdf"));
}

TEST(UniqueNamesTest, CountingGoesOnPastAHundred) {
  testing::TempDir dir;
  const fs::path wanted = dir / "a.pdf";
  testing::write_file(wanted, "x");
  PlannedOutputs planned;
  // The counters 0 to 99 take the names a-cvnl-T.pdf to a-cvnl-T-100.pdf, by turns on disk and
  // only planned. A search that asked the disk alone would already stop at -2.
  for (std::uint64_t n = 0; n < 100; ++n) {
    const fs::path candidate = unique_name_candidate(wanted, "T", "cvnl", n);
    if (n % 2 == 0) {
      testing::write_file(candidate, "x");
    } else {
      planned.add(candidate);
    }
  }
  EXPECT_EQ(make_unique_output_path(wanted, planned, "T", "cvnl"), dir / "a-cvnl-T-101.pdf");
}

// A search whose every candidate is taken ends: at the bound with its text, or at a stop of the
// job, whose flag it is handed or finds as the flag of the job this thread runs.
TEST(UniqueNamesTest, SearchEndsAtTheBoundOrAtAStop) {
  testing::TempDir dir;
  // The cut names below all lead to this file; without it the first candidate would be free.
  testing::write_file(dir / "a.pdf", "x");
  // Each candidate of this name is cut at the NUL by the system, so each "exists".
  const fs::path cut_short = dir.path().string() + "/a.pdf" + '\0' + ".txt";
  const auto always_held = [](const fs::path&) { return true; };
  CancelFlag stopped;
  // Cancelled before any search starts, so the stopped cases must give the stop text although
  // their names would also run into the bound.
  stopped.cancel();
  struct Case {
    const char* name;
    std::function<Result<fs::path>()> search;
    std::string expected_error;
  };
  const std::string bound_text =
      "Could not find a free name for '" + text::path_to_text(cut_short) + "' after 100000 tries.";
  const std::string stop_text = "You stopped this task before it finished.";
  const Case cases[] = {
      {.name = "every candidate on disk",
       .search = [&] { return find_unique_output_path(cut_short, {}, "T", ""); },
       .expected_error = bound_text},
      {.name = "every candidate held",
       .search = [&] { return find_free_candidate(dir / "a.pdf", "T", "", always_held); },
       .expected_error = "Could not find a free name for '" + (dir / "a.pdf").string() +
                         "' after 100000 tries."},
      {.name = "stopped, the flag handed in",
       .search =
           [&] {
             return find_free_candidate(dir / "a.pdf", "T", "", always_held, nullptr, &stopped);
           },
       .expected_error = stop_text},
      {.name = "stopped, the flag of the thread's job",
       .search =
           [&] {
             // The scope makes this the flag of the thread's job for one search. It ends with the
             // lambda, so the throwing call further down is not stopped and reports the bound.
             const JobCancelScope scope(stopped);
             return find_unique_output_path(cut_short, {}, "T", "");
           },
       .expected_error = stop_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<fs::path> found = c.search();
    ASSERT_FALSE(found.ok()) << found.value();
    EXPECT_EQ(found.error(), c.expected_error);
  }
  // The path-returning form throws for the job runner; a stopped job's search that ends at once
  // still answers, so that a tool's last steps never stop half way.
  try {
    (void)make_unique_output_path(cut_short, {}, "T", "");
    ADD_FAILURE() << "no exception";
  } catch (const UniqueNameSearchError& error) {
    EXPECT_EQ(error.text(), bound_text);
    EXPECT_FALSE(error.is_stopped());
  }
  const JobCancelScope scope(stopped);
  EXPECT_EQ(make_unique_output_path(dir / "a.pdf", {}, "T", ""), dir / "a-T.pdf");
}

// The same name wanted again and again (one input picked many times) costs each search one
// candidate, not one per earlier search; every answer is still free and unplanned.
TEST(UniqueNamesTest, NameWantedAgainStartsWhereItsLastSearchEnded) {
  // If each search began at the first candidate, 5000 of them would look at 1 + 2 + ... + 5000
  // names, about 12.5 million.
  constexpr int kRepeats = 5'000;
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", "x");
  // A gap in the row: the answers run a-T, a-T-2, a-T-4 and on to a-T-5001, since this name is on
  // disk though not planned.
  testing::write_file(dir / "a-T-3.pdf", "x");

  PlannedOutputs planned;
  std::set<std::string> answers;
  for (int i = 0; i < kRepeats; ++i) {
    const fs::path answer = make_unique_output_path(dir / "a.pdf", planned, "T", "");
    ASSERT_FALSE(planned.contains(answer) || platform::path_is_taken(answer)) << answer;
    // No file is written for an answer, so this entry alone keeps the next search from giving the
    // same name again.
    planned.add(answer);
    answers.insert(answer.string());
  }
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(kRepeats));
  EXPECT_FALSE(answers.contains((dir / "a-T-3.pdf").string()));

  // Without unique names, outputs move on only past what the job holds.
  PlannedOutputs held;
  ExistingNames existing;
  std::size_t lookups = 0;
  const auto is_held = [&](const fs::path& path) {
    ++lookups;
    return held.contains(path);
  };
  held.add(dir / "a.pdf");
  for (int i = 0; i < kRepeats; ++i) {
    const fs::path answer = first_free_candidate(dir / "a.pdf", "T", "", is_held, existing);
    ASSERT_FALSE(held.contains(answer) || platform::path_is_taken(answer)) << answer;
    held.add(answer);
  }
  // The one extra entry is a.pdf itself, added before the loop.
  EXPECT_EQ(held.size(), static_cast<std::size_t>(kRepeats) + 1);
  // Each search looks at the last answer and the next name (one more for the name on disk).
  EXPECT_LE(lookups, 2 * static_cast<std::size_t>(kRepeats) + 1);
}

TEST(OutputPathsTest, SamePathIsComponentWise) {
  struct Case {
    const char* a;
    const char* b;
    bool expected;
  };
  // Paths are compared part by part, with both kinds of slash as separators. Doubled and trailing
  // ones add no part, but a leading one counts, so a and /a differ. Letter case counts too, two
  // dots are not resolved, and the empty path is not the root.
  const Case cases[] = {
      {"/a/b.pdf", "/a//b.pdf", true},  {"/a/b.pdf", "\\a\\b.pdf", true},
      {"/a/b.pdf", "/a/B.pdf", false},  {"a/b.pdf", "/a/b.pdf", false},
      {"/a/b.pdf/", "/a/b.pdf", true},  {"/a/b.pdf", "/a/c/../b.pdf", false},
      {"/", "//", true},                {"/", "\\", true},
      {"", "", true},                   {"", "/", false},
      {"a", "a/", true},                {"a", "/a", false},
      {"a/b", "a\\b", true},            {"a/b", "ab", false},
      {"/a", "//a", true},              {"a/b", "a/b/c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_output_path(c.a, c.b), c.expected);
    EXPECT_EQ(same_output_path(c.b, c.a), c.expected);
    // The key has to agree with the comparison, or paths found equal here would be kept apart
    // wherever the key is used.
    EXPECT_EQ(output_path_key(c.a) == output_path_key(c.b), c.expected);
    // Either spelling planned, the other looked up.
    PlannedOutputs planned;
    planned.add(c.a);
    EXPECT_EQ(planned.contains(c.b), c.expected);
    PlannedOutputs reversed;
    reversed.add(c.b);
    EXPECT_EQ(reversed.contains(c.a), c.expected);
  }
}

TEST(OutputPathsTest, PathTextTrimmed) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Trailing slashes of both kinds go, however many there are. Forward slashes alone leave one, so
  // the root is not lost, while a lone backslash leaves an empty text.
  const Case cases[] = {
      {"/data/out//", "/data/out"}, {"C:\\out\\\\", "C:\\out"}, {"\\", ""},
      {"/", "/"},                   {"///", "/"},               {"C:\\", "C:"},
      {"relative/", "relative"},    {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(path_text_trimmed(c.input), c.expected);
  }
}

TEST(OutputPathsTest, PendingInputsSizesAndDedupe) {
  testing::TempDir dir;
  std::vector<fs::path> inputs;
  // Input i is i + 1 bytes long and in3 is not made, so each size tells which file it belongs to.
  for (int i = 0; i < 5; ++i) {
    inputs.push_back(dir / ("in" + std::to_string(i) + ".pdf"));
    if (i != 3) {
      testing::write_file(inputs.back(), std::string(static_cast<size_t>(i + 1), 'x'));
    }
  }
  // The 2 leaves out that many inputs from the front. The missing in3 stays in with size 0, which
  // keeps the three lists in step.
  const PendingInputs pending = collect_pending_inputs(inputs, 2);
  EXPECT_EQ(pending.paths, (std::vector<std::string>{inputs[2].string(), inputs[3].string(),
                                                     inputs[4].string()}));
  EXPECT_EQ(pending.names, (std::vector<std::string>{"in2.pdf", "in3.pdf", "in4.pdf"}));
  EXPECT_EQ(pending.sizes, (std::vector<std::int64_t>{3, 0, 5}));
  EXPECT_TRUE(collect_pending_inputs(inputs, 5).paths.empty());
  EXPECT_TRUE(collect_pending_inputs(inputs, 9).names.empty());
  // std::filesystem gives the root no file name, so its whole path serves as the name.
  EXPECT_EQ(collect_pending_inputs({"/"}, 0).names, std::vector<std::string>{"/"});
  EXPECT_EQ(file_size_or_zero(inputs[4]), 5U);
  EXPECT_EQ(file_size_or_zero(inputs[3]), 0U);

  fs::create_symlink(inputs[0], dir / "link.pdf");
  std::set<std::string> seen;
  // The first spelling of a file stays, in input order: link.pdf leads to in0 and the path with a
  // dot to in1. The missing in3 is still compared and kept once. The set carries over, so the next
  // call drops in1.
  EXPECT_EQ(dedupe_by_canonical_path({inputs[0], dir / "link.pdf", inputs[1], inputs[3],
                                      dir.path() / "." / "in1.pdf", inputs[3]},
                                     seen),
            (std::vector<fs::path>{inputs[0], inputs[1], inputs[3]}));
  EXPECT_EQ(dedupe_by_canonical_path({inputs[2], inputs[1]}, seen),
            (std::vector<fs::path>{inputs[2]}));
}

TEST(OutputPathsTest, RemoveTempWorkspaceStaysInside) {
  testing::TempDir dir;
  const fs::path outside = dir / "keep.pdf";
  testing::write_file(outside, "keep");
  const fs::path work = dir / "work";
  testing::write_file(work / "part.pdf", "x");
  testing::write_file(work / "sub" / "deep.pdf", "x");
  // Both links lead out of the work folder, one to a file and one to the folder above. Removal has
  // to take the links themselves, since following them would delete keep.pdf.
  fs::create_symlink(outside, work / "link.pdf");
  fs::create_symlink(dir.path(), work / "up");
  // A listed file that is already gone is no failure, and the sub folder goes although it is not
  // listed.
  EXPECT_TRUE(remove_temp_workspace(work, {work / "part.pdf", work / "gone.pdf"}).ok());
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(testing::read_file(outside), "keep");
  EXPECT_TRUE(remove_temp_workspace(dir / "never-made", {}).ok());
}

}  // namespace
}  // namespace corvanthel::runtime
