// Input discovery: extensions, the folder walk and its limits, orderings, media checks, and
// scan_tool_input through the command table and the headless host.
#include "core/runtime/input_discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <sys/stat.h>

#include "core/app/command_table.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/jobs/tool_input.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/runtime/runtime_commands.hpp"
#include "core/text.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::runtime {
namespace {

namespace fs = std::filesystem;

// lexically_relative works on the text alone and neither reads the disk nor resolves links, so a
// path through a link keeps its spelling and a missing file is no problem. Order is kept, so
// comparing the result also checks the sorting.
std::vector<std::string> relative_texts(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> texts;
  for (const fs::path& path : paths) {
    texts.push_back(path.lexically_relative(root).string());
  }
  return texts;
}

// The same for a JSON array of paths. get throws if an element is not a string, which fails the
// test.
std::vector<std::string> relative_texts(const Json& paths, const fs::path& root) {
  std::vector<std::string> texts;
  for (const Json& path : paths) {
    texts.push_back(fs::path(path.get<std::string>()).lexically_relative(root).string());
  }
  return texts;
}

// A folder of PDFs with the awkward things a real folder can hold.
struct MixedFolder {
  testing::TempDir dir;
  // A second temporary folder keeps the link target outside the scanned root, so linked.pdf can be
  // reached only through folder-link.
  testing::TempDir elsewhere;
  MixedFolder() {
    testing::write_file(dir / "b.PDF", "%PDF");
    testing::write_file(dir / "A.pdf", "%PDF");
    testing::write_file(dir / "notes.txt", "x");
    testing::write_file(dir / "sub" / "c.pdf", "%PDF");
    testing::write_file(dir / "sub" / "deeper" / "d.pdf", "%PDF");
    // The contents are not video. The walk goes by extension, so this file still counts for video
    // kinds until a probe looks at it.
    testing::write_file(dir / "sub" / "clip.mp4", "not really");
    testing::write_file(elsewhere / "linked.pdf", "%PDF");
    // This link leads back to the root. A walk that followed it without remembering visited
    // folders would go round until a limit stopped it.
    fs::create_symlink(dir.path(), dir / "sub" / "loop");
    fs::create_symlink(elsewhere.path(), dir / "folder-link");
    // The target is a good PDF inside the same folder, so following file links would list one
    // document twice.
    fs::create_symlink(dir / "A.pdf", dir / "file-link.pdf");
    // The target is never created, so the name ends in .pdf but there is nothing to open.
    fs::create_symlink(dir / "missing.pdf", dir / "dangling.pdf");
    ::mkfifo((dir / "pipe.pdf").c_str(), 0644);
    ::mkfifo((dir / "pipe.mp4").c_str(), 0644);
  }
  const fs::path& root() const { return dir.path(); }
};

TEST(InputKindTest, ExtensionsAndToolKinds) {
  struct Case {
    const char* file;
    InputKind kind;
    bool expected;
  };
  // The extension is what follows the last dot, compared without regard to case. ".pdf" is a name
  // with no extension, and "x.pdf.txt" counts as txt. Bytes that are not valid UTF-8 do no harm
  // before the dot, but in the extension they match nothing.
  const Case cases[] = {
      {"a.PDF", InputKind::pdf, true},
      {".pdf", InputKind::pdf, false},
      {"a.", InputKind::pdf, false},
      {"pdf", InputKind::pdf, false},
      {"x.pdf.txt", InputKind::pdf, false},
      {"\xff\xfe.pdf", InputKind::pdf, true},
      {"a.pd\xff", InputKind::pdf, false},
      {"scan.TIFF", InputKind::pdf_and_images, true},
      {"scan.tiff", InputKind::visuals, false},
      {"old.flv", InputKind::video, true},
      {"old.flv", InputKind::audio_and_video, false},
      {"old.vob", InputKind::audio_and_video, false},
      {"old.vob", InputKind::visuals, true},
      {"song.opus", InputKind::audio, true},
      {"song.opus", InputKind::audio_and_video, true},
      {"song.opus", InputKind::video, false},
      {"clip.webm", InputKind::audio_and_video, true},
      {"photo.webp", InputKind::visuals, true},
      {"photo.webp", InputKind::video, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " kind " + std::to_string(static_cast<int>(c.kind)));
    // The folder /in need not exist, because the decision rests on the name alone.
    EXPECT_EQ(is_supported_input_file(fs::path("/in") / c.file, c.kind), c.expected);
  }

  struct ToolCase {
    const char* tool;
    std::optional<InputKind> expected;
  };
  // Tool ids are matched exactly, so "PDF_COMPRESS" is unknown. An unknown tool and a tool without
  // discovery both give an empty optional.
  const ToolCase tools[] = {
      {"pdf_compress", InputKind::pdf},       {"pdf_password", InputKind::pdf},
      {"pdf_split", InputKind::pdf},          {"pdf_merge", InputKind::pdf_and_images},
      {"video_convert", InputKind::video},    {"video_edit", InputKind::video},
      {"video_merge", InputKind::video},      {"audio_edit", InputKind::audio},
      {"video_from_audio", InputKind::audio}, {"audio_convert", InputKind::audio_and_video},
      {"media_download", std::nullopt},       {"PDF_COMPRESS", std::nullopt},
  };
  for (const ToolCase& c : tools) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(jobs::tool_input_kind(tools::tool_table(), c.tool, std::nullopt), c.expected);
  }
}


// The list a kind publishes (the page's file dialog offers it) is exactly what discovery takes.
TEST(InputKindTest, PublishedExtensionsAreTheAcceptedOnes) {
  // These extras add names that may be in no list. The loop below adds the extensions of each
  // kind, so a kind is also tried with those that belong to the others.
  std::set<std::string_view> every_extension = {"txt", "bmp", "gif", "heic", "doc"};
  // This array is kept by hand: a new InputKind is not checked until it is added here.
  const InputKind kinds[] = {InputKind::pdf,   InputKind::pdf_and_images,  InputKind::video,
                             InputKind::audio, InputKind::audio_and_video, InputKind::visuals};
  for (InputKind kind : kinds) {
    for (std::string_view extension : input_extensions(kind)) {
      every_extension.insert(extension);
    }
  }
  // This second pass must wait until the set is complete. In a single loop the first kind would
  // never be tried with the extensions of the later ones.
  for (InputKind kind : kinds) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)));
    const std::span<const std::string_view> listed = input_extensions(kind);
    // A set drops repeats, so equal sizes mean the published list has no duplicates.
    EXPECT_EQ(std::set<std::string_view>(listed.begin(), listed.end()).size(), listed.size());
    for (std::string_view extension : every_extension) {
      const bool is_listed = std::find(listed.begin(), listed.end(), extension) != listed.end();
      // The comparison works both ways: a listed extension that is refused fails, and so does an
      // accepted one that is not listed.
      EXPECT_EQ(is_supported_input_file("/in/a." + std::string(extension), kind), is_listed) << extension;
    }
  }
  // The order is pinned as well as the members for this kind, with pdf ahead of the image types.
  const std::span<const std::string_view> combined = input_extensions(InputKind::pdf_and_images);
  EXPECT_EQ(std::vector<std::string_view>(combined.begin(), combined.end()),
            (std::vector<std::string_view>{"pdf", "png", "jpg", "jpeg", "webp", "tiff"}));
}
TEST(CollectInputFilesTest, WalkTakesOnlyRegularFilesAndEndsLinkCycles) {
  MixedFolder folder;
  struct Case {
    const char* name;
    InputKind kind;
    std::vector<std::string> expected;
  };
  // The PDF case leaves out file-link.pdf, dangling.pdf, pipe.pdf and what lies behind
  // folder-link. In the video case clip.mp4 could also be reached as sub/loop/sub/clip.mp4, yet it
  // is listed once, and pipe.mp4 is left out.
  const Case cases[] = {
      {.name = "pdf kinds skip links, fifos and the loop",
       .kind = InputKind::pdf,
       .expected = {"A.pdf", "b.PDF", "sub/c.pdf", "sub/deeper/d.pdf"}},
      {.name = "media kinds follow links once, never a fifo",
       .kind = InputKind::video,
       .expected = {"sub/clip.mp4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InputScanOrFailure walked =
        collect_input_files(folder.root(), c.kind, {.max_files = 100, .max_entries = 1000});
    // This must stop the test, because the next lines dereference scan. The failure message is
    // read only when scan is empty.
    ASSERT_TRUE(walked.scan) << walked.failure->message;
    EXPECT_EQ(relative_texts(walked.scan->files, folder.root()), c.expected);
    EXPECT_FALSE(walked.scan->matched_cap_hit);
    EXPECT_FALSE(walked.scan->walk_budget_hit);
  }

  // Media kinds walk linked folders: the linked PDF shows up for a kind that takes PDFs too.
  testing::TempDir media;
  testing::write_file(media / "real" / "a.mp4", "x");
  // alias and real are the same folder under two names, and back links to the top. Telling folders
  // apart by path text would find a.mp4 more than once.
  fs::create_symlink(media / "real", media / "alias");
  fs::create_symlink(media.path(), media / "real" / "back");
  const InputScanOrFailure linked =
      collect_input_files(media.path(), InputKind::video, {.max_files = 100, .max_entries = 1000});
  ASSERT_TRUE(linked.scan);
  // Only the count is checked, since the file could be listed under real or alias, depending on
  // which is entered first.
  EXPECT_EQ(linked.scan->files.size(), 1U) << "each folder is entered once";
}

TEST(CollectInputFilesTest, LimitsStopTheWalk) {
  testing::TempDir dir;
  // One file more than the 2500 that a tool scan may return.
  for (int i = 0; i < 2501; ++i) {
    // Starting at 10000 gives each number five digits, from f10000 to f12500, so text order equals
    // number order. The files are empty because size plays no part in the walk.
    testing::write_file(dir / ("f" + std::to_string(10000 + i) + ".pdf"), "");
  }
  struct Case {
    const char* name;
    InputScanLimits limits;
    size_t expected_files;
    bool expected_cap;
    bool expected_budget;
  };
  // The cap flag means that something was left out, not that the cap was reached: 2501 files under
  // a cap of 2501 leave it false. In the last case ten entries are looked at, all of them PDFs, so
  // ten files come back with only the budget flag set.
  const Case cases[] = {
      {"2501 files, cap 2500", kScanToolInputLimits, 2500, true, false},
      {"2501 files, cap 2501", {.max_files = 2501, .max_entries = 1'000'000}, 2501, false, false},
      {"entry budget", {.max_files = 5000, .max_entries = 10}, 10, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InputScanOrFailure walked = collect_input_files(dir.path(), InputKind::pdf, c.limits);
    ASSERT_TRUE(walked.scan);
    EXPECT_EQ(walked.scan->files.size(), c.expected_files);
    EXPECT_EQ(walked.scan->matched_cap_hit, c.expected_cap);
    EXPECT_EQ(walked.scan->walk_budget_hit, c.expected_budget);
    // A list that was cut short is still sorted.
    EXPECT_TRUE(std::is_sorted(walked.scan->files.begin(), walked.scan->files.end()));
  }
}

TEST(CollectInputFilesTest, FolderFailures) {
  testing::TempDir dir;
  testing::write_file(dir / "file.pdf", "x");
  const InputScanOrFailure missing =
      collect_input_files(dir / "missing", InputKind::pdf, kScanToolInputLimits);
  ASSERT_TRUE(missing.failure);
  EXPECT_FALSE(missing.failure->permission_denied);
  // Only the opening sentence is checked, because the message can go on with the system's own
  // error text.
  EXPECT_NE(missing.failure->message.find("We could not read that folder."), std::string::npos);

  // The error number is passed in directly, so the wording is checked without a folder that really
  // refuses access; a test run as root could open one anyway. EACCES has its own message, while
  // other numbers share the general one with the system text added.
  const FolderFailure refused = folder_read_error("/x/y", EACCES);
  EXPECT_TRUE(refused.permission_denied);
  EXPECT_EQ(refused.message,
            "Could not read '/x/y' because this user account does not have permission to open "
            "that folder.");
  EXPECT_EQ(folder_read_error("/x/y", EIO).message,
            "We could not read that folder. Check that you can open it in your file browser, "
            "then try again. (" + platform::system_error_text(EIO) + ")");

  struct Case {
    fs::path folder;
    std::optional<std::string> expected;
  };
  // An empty optional means the folder can be read. A path that exists but is a file gets a
  // different message from one that is gone.
  const Case cases[] = {
      {dir.path(), std::nullopt},
      {dir / "file.pdf", "'" + (dir / "file.pdf").string() + "' is not a folder."},
      {dir / "gone", "The folder '" + (dir / "gone").string() +
                         "' could not be found. It may have been moved or deleted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const auto failure = check_folder_readable(c.folder);
    // The failure is turned into an optional text so that one comparison covers both outcomes,
    // including an unexpected failure.
    EXPECT_EQ(failure ? std::optional(failure->message) : std::nullopt, c.expected);
  }
}

// Refuses to list the folders whose name is given, as a folder without read permission would.
class RefusedFolders {
 public:
  // The set is moved into the hook, so the hook does not depend on the caller's argument after the
  // constructor returns.
  explicit RefusedFolders(std::set<std::string> names) {
    platform::set_file_fault([names = std::move(names)](platform::FileOperation operation,
                                                        const fs::path& path) {
      // Only listing is refused, and only by the last part of the path. Status checks still
      // succeed, which is why a refused folder is still known to be a folder.
      const bool is_refused = operation == platform::FileOperation::list &&
                              names.contains(path.filename().string());
      // Error number 0 means no fault, so the real operation goes ahead.
      return platform::FileFault{.error_number = is_refused ? EACCES : 0};
    });
  }
  // Without this the refusal would stay in force for the tests that follow.
  ~RefusedFolders() { platform::set_file_fault(nullptr); }
  // The destructor clears a shared hook, so destroying a copy would lift the refusal while the
  // original was still in use.
  RefusedFolders(const RefusedFolders&) = delete;
  RefusedFolders& operator=(const RefusedFolders&) = delete;
};

TEST(ScanPermissionTest, RefusedSubfolderIsSkippedRefusedRootIsReported) {
  testing::TempDir dir;
  testing::write_file(dir / "top" / "a.pdf", "x");
  testing::write_file(dir / "top" / "locked" / "hidden.pdf", "x");
  testing::write_file(dir / "top" / "open" / "b.pdf", "x");
  // The scan root is a named subfolder, so the refused-root case can pick it out as "top" whatever
  // the temporary folder is called.
  const fs::path top = dir / "top";
  struct Case {
    const char* name;
    std::set<std::string> refused;
    std::vector<std::string> expected_accepted;
    Json expected_error;
    bool expected_permission_denied;
  };
  // A refused subfolder costs only its own files: hidden.pdf is missing and no error is set. A
  // refused root leaves nothing to show, so it fills in both the error and permission_denied.
  const Case cases[] = {
      {.name = "refused subfolder",
       .refused = {"locked"},
       .expected_accepted = {"a.pdf", "open/b.pdf"},
       .expected_error = nullptr,
       .expected_permission_denied = false},
      {.name = "refused root",
       .refused = {"top"},
       .expected_accepted = {},
       .expected_error = "Could not read '" + top.string() +
                         "' because this user account does not have permission to open that "
                         "folder.",
       .expected_permission_denied = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard lives for one round of the loop, so its hook is removed before the next case
    // installs another.
    const RefusedFolders refused(c.refused);
    const Json result =
        to_json(scan_path_for_tool(InputKind::pdf, top.string(), "filename_asc"));
    EXPECT_EQ(relative_texts(result["accepted_paths"], top), c.expected_accepted);
    EXPECT_EQ(result["error"], c.expected_error);
    EXPECT_EQ(result["permission_denied"], c.expected_permission_denied);
    EXPECT_EQ(result["is_directory"], true);
  }
}

TEST(FileOrderingTest, EachOrderingOfTheSettings) {
  testing::TempDir dir;
  // Takes an age, not a point in time: a larger number gives an older file.
  const auto at = [](std::int64_t seconds) {
    return fs::file_time_type::clock::now() - std::chrono::seconds(seconds);
  };
  struct File {
    const char* name;
    std::int64_t age_seconds;
  };
  const File files[] = {{"b.pdf", 100}, {"B.pdf", 100}, {"a/z.pdf", 5}, {"a.pdf", 1000}};
  std::vector<fs::path> paths;
  for (const File& file : files) {
    testing::write_file(dir / file.name, "x");
    fs::last_write_time(dir / file.name, at(file.age_seconds));
    paths.push_back(dir / file.name);
  }
  // Same whole second for b.pdf and B.pdf.
  fs::last_write_time(dir / "B.pdf", fs::last_write_time(dir / "b.pdf"));
  // This file is never created, so it has no modification time. The sort must accept it, and it
  // ranks as the oldest.
  paths.push_back(dir / "missing.pdf");
  struct Case {
    const char* ordering;
    std::vector<std::string> expected;
  };
  // Names compare byte by byte within each path part, so "B.pdf" precedes "a.pdf", and "a/z.pdf"
  // precedes "a.pdf" because the part "a" is shorter. Equal times fall back to the ascending name
  // in both directions: B.pdf comes before b.pdf in modified_asc and modified_desc alike. The
  // settings are case-sensitive, so "Modified_Desc" is unknown and sorts as filename_asc.
  const Case cases[] = {
      {"filename_asc", {"B.pdf", "a/z.pdf", "a.pdf", "b.pdf", "missing.pdf"}},
      {"Modified_Desc", {"B.pdf", "a/z.pdf", "a.pdf", "b.pdf", "missing.pdf"}},
      {"modified_desc", {"a/z.pdf", "B.pdf", "b.pdf", "a.pdf", "missing.pdf"}},
      {"filename_desc", {"missing.pdf", "b.pdf", "a.pdf", "a/z.pdf", "B.pdf"}},
      {"modified_asc", {"missing.pdf", "a.pdf", "B.pdf", "b.pdf", "a/z.pdf"}},
      {"Filename_Desc", {"B.pdf", "a/z.pdf", "a.pdf", "b.pdf", "missing.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordering);
    // Sorting is in place, so each case works on its own copy of the unsorted list.
    std::vector<fs::path> sorted = paths;
    sort_by_file_ordering(sorted, c.ordering);
    EXPECT_EQ(relative_texts(sorted, dir.path()), c.expected);
  }
}

// ffprobe replaced by a fake that logs each file it is asked about and reports one stream kind.
struct FakeProbe {
  testing::FakeHelpers fakes;
  // This initialiser calls fakes.dir(), so fakes must stay declared above it: members are
  // initialised in order of declaration.
  fs::path log = fakes.dir() / "probed.log";
  explicit FakeProbe(const std::string& codec) {
    // The empty shell loop runs over the arguments and leaves the last one, the file to probe, in
    // $last. The script adds that as one line to the log and then prints the stream kind as
    // ffprobe would.
    fakes.add_script("ffprobe", "for last; do :; done\nprintf '%s\\n' \"$last\" >> '" +
                                    log.string() + "'\necho codec_type=" + codec + "\n");
  }
  // One line is written per call, so the line count is the number of probes. Before the first call
  // there is no log, and the count must then be 0.
  size_t probed() const {
    const std::string text = testing::read_file(log);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST(ScanToolInputTest, ErrorsAndSingleFiles) {
  MixedFolder folder;
  const std::string notes = (folder.root() / "notes.txt").string();
  const std::string fifo = (folder.root() / "pipe.mp4").string();
  // The trailing space belongs to the folder's name. Trimming the path would look for "scans",
  // which does not exist.
  const std::string spaced_folder = (folder.root() / "scans ").string();
  const std::string spaced_pdf = (folder.root() / "scans " / "e.pdf").string();
  testing::write_file(spaced_pdf, "%PDF");
  struct Case {
    const char* name;
    const char* tool;
    std::string path;
    Json expected_accepted;
    Json expected_rejected;
    Json expected_error;
    bool expected_is_directory;
  };
  // A single file named directly for a PDF tool is accepted whatever its extension, while the
  // audio tool rejects the same notes.txt. A tool without discovery still reports that the path is
  // a folder, though it lists nothing.
  const Case cases[] = {
      {"blank path", "pdf_compress", "   ", Json::array(), Json::array(),
       "Choose a file or folder to scan.", false},
      {"missing path", "pdf_compress", (folder.root() / "nope").string(), Json::array(),
       Json::array(), "That path does not exist.", false},
      {"dangling link", "pdf_compress", (folder.root() / "dangling.pdf").string(), Json::array(),
       Json::array(), "That path does not exist.", false},
      {"tool without discovery", "media_download", folder.root().string(), Json::array(),
       Json::array(), "This tool does not support file discovery.", true},
      {"text file for a pdf tool", "pdf_compress", notes, Json::array({notes}), Json::array(),
       nullptr, false},
      {"spaces around a path are part of it", "pdf_compress", " " + notes + " ", Json::array(),
       Json::array(), "That path does not exist.", false},
      {"a name ending in a space", "pdf_compress", spaced_folder, Json::array({spaced_pdf}),
       Json::array(), nullptr, true},
      {"text file for an audio tool", "audio_convert", notes, Json::array(), Json::array({notes}),
       nullptr, false},
      {"a fifo never reaches ffprobe", "video_convert", fifo, Json::array(), Json::array({fifo}),
       nullptr, false},
  };
  // The fake reports video, so it would accept the fifo if it were asked. The rejection must
  // therefore come from an earlier check; opening a fifo that has no writer could block.
  FakeProbe probe("video");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = to_json(scan_path_for_tool(
        jobs::tool_input_kind(tools::tool_table(), c.tool, std::nullopt), c.path, "filename_asc"));
    // The path comes back exactly as given, spaces included. Only a path of nothing but spaces
    // becomes empty.
    EXPECT_EQ(result["root_path"], text::trim(c.path).empty() ? std::string() : c.path);
    EXPECT_EQ(result["is_directory"], c.expected_is_directory);
    EXPECT_EQ(result["accepted_paths"], c.expected_accepted);
    EXPECT_EQ(result["rejected_paths"], c.expected_rejected);
    EXPECT_EQ(result["error"], c.expected_error);
    EXPECT_EQ(result["permission_denied"], false);
  }
  // None of these cases reaches ffprobe: each is settled by the path, the tool, the file type or
  // the extension.
  EXPECT_EQ(probe.probed(), 0U);
}

TEST(ScanToolInputTest, ProbingRules) {
  struct Case {
    const char* name;
    const char* tool;
    std::optional<std::string> role;
    std::vector<std::string> files;
    const char* codec;
    size_t expected_accepted;
    size_t expected_probed;
  };
  std::vector<std::string> many;
  // The names run from s100.mp3 to s220.mp3, one more than the 120 files that are still probed.
  for (int i = 0; i < 121; ++i) {
    many.push_back("s" + std::to_string(100 + i) + ".mp3");
  }
  std::vector<std::string> limit(many.begin(), many.begin() + 120);
  // In the first two cases the probe reports video to an audio tool, so a probed file is rejected.
  // That 121 files are accepted thus shows that none was probed, while 120 files are all probed
  // and all refused. In the photo case only clip.mov is probed, giving 4 accepted and 1 probed.
  const Case cases[] = {
      {"121 files are accepted unprobed", "audio_edit", std::nullopt, many, "video", 121, 0},
      {"120 files are each probed", "audio_edit", std::nullopt, limit, "video", 0, 120},
      {"photos need no probe, the clip is probed", "video_from_audio", "visuals",
       {"a.jpg", "b.PNG", "c.webp", "clip.mov"}, "video", 4, 1},
      {"role only counts for video_from_audio", "audio_edit", "visuals",
       {"a.jpg", "s.mp3"}, "audio", 1, 1},
      {"video probe rejects audio-only clips", "video_convert", std::nullopt,
       {"a.mp4", "b.mkv"}, "audio", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const std::string& file : c.files) {
      testing::write_file(dir / file, "x");
    }
    // A new fake for each case starts with an empty log and its own stream kind, so the counts do
    // not add up across cases.
    FakeProbe probe(c.codec);
    std::optional<std::string_view> role;
    if (c.role) {
      // The view refers to the string inside the case, which outlives the scan.
      role = *c.role;
    }
    const ScanToolInputResult result =
        scan_path_for_tool(jobs::tool_input_kind(tools::tool_table(), c.tool, role),
                           dir.path().string(), "filename_asc");
    // Rejecting all files is a normal result, not an error.
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.accepted_paths.size(), c.expected_accepted);
    EXPECT_EQ(probe.probed(), c.expected_probed);
  }
}

// This test needs real ffmpeg and ffprobe programs. Both files have an audio extension, so only
// looking inside them can tell them apart.
TEST(ScanToolInputTest, RealFfprobeJudgesRealMedia) {
  testing::TempDir dir;
  const auto made = testing::run_shell(
      "ffmpeg -v error -f lavfi -i sine=duration=0.2 '" + (dir / "tone.wav").string() +
      "' 2>&1 && printf 'text' > '" + (dir / "fake.mp3").string() + "'");
  // Without the generated tone the checks below would say nothing about ffprobe, so the test stops
  // here.
  ASSERT_EQ(made.exit_code, 0) << made.output;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const ScanToolInputResult result =
      scan_path_for_tool(InputKind::audio_and_video, dir.path().string(), "filename_asc");
  EXPECT_EQ(result.accepted_paths, std::vector<std::string>{(dir / "tone.wav").string()});
  EXPECT_EQ(result.rejected_paths, std::vector<std::string>{(dir / "fake.mp3").string()});
}

// bundleRoot comes from the page, so it must not choose which program is run. The planted ffprobe
// would turn the rejection into an acceptance and also leave a file behind.
TEST(ScanToolInputTest, CommandIgnoresPageBundleRootForFfprobe) {
  testing::TempDir dir;
  testing::write_file(dir / "fake.mp3", "text");
  // A bundle root holding an ffprobe that would accept anything and leave a mark.
  testing::TempDir bundle;
  const fs::path mark = bundle / "ran";
  // Both places where resolution looks under a root are filled: the catalog path and the spot
  // beside the program.
  for (const fs::path& program : {bundle / "tools/linux/ffprobe", bundle / "ffprobe"}) {
    testing::write_file(program,
                        "#!/bin/sh\ntouch '" + mark.string() + "'\necho codec_type=audio\n");
    ::chmod(program.c_str(), 0755);
  }
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  jobs::JobManagerState state(tools::tool_table());
  const Result<Json> answer = app::invoke_command(
      {.app = nullptr, .state = &state}, "scan_tool_input",
      {{"toolId", "audio_convert"}, {"path", dir.path().string()},
       {"bundleRoot", bundle.path().string()}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Rejecting the text file shows that another ffprobe gave the verdict, and the absent mark below
  // shows that the planted one did not even start.
  EXPECT_EQ((*answer)["rejected_paths"], Json::array({(dir / "fake.mp3").string()}));
  EXPECT_FALSE(fs::exists(mark));

  const Json keys = Json::array({"root_path", "is_directory", "accepted_paths", "rejected_paths",
                                 "matched_cap_hit", "walk_budget_hit", "error",
                                 "permission_denied"});
  // The keys are gathered in the order in which they are stored, so the comparison also pins the
  // field order.
  Json seen = Json::array();
  for (const auto& [key, value] : answer->items()) {
    seen.push_back(key);
  }
  EXPECT_EQ(seen, keys);

  // toolId is required, and its absence is reported even with no job state in the context.
  EXPECT_FALSE(app::invoke_command({}, "scan_tool_input", {{"path", "/"}}).ok());
  // The text of a lost worker is passed on unchanged as the command's error.
  EXPECT_EQ(scan_tool_input_lost_worker("task 7 panicked").error(), "task 7 panicked");
}

// The commands run here in a separate process, so argument parsing, exit code and printed JSON are
// checked along with the results.
TEST(HeadlessHostTest, CatalogResolutionAndScanCommands) {
  testing::SandboxedApp app;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const std::string invoke = "'" + (testing::bin_dir() / "corvanthel-invoke").string() + "' ";

  // stderr is dropped so that only the JSON answer on stdout reaches the parser.
  const auto snapshot = testing::run_shell(invoke + "get_catalog_snapshot 2>/dev/null");
  ASSERT_EQ(snapshot.exit_code, 0);
  EXPECT_EQ(Json::parse(snapshot.output),
            Json::array({"tool.bun", "tool.ffmpeg", "tool.ffprobe", "tool.gs", "tool.pdfcpu",
                         "tool.qpdf", "tool.yt-dlp"}));

  const auto text = testing::run_shell(invoke + "get_bundled_catalog_text 2>/dev/null");
  ASSERT_EQ(text.exit_code, 0);
  // The exact length guards against text lost or changed on the way out. An edit to the bundled
  // catalog that alters its length needs this number updated.
  EXPECT_EQ(Json::parse(text.output).get<std::string>().size(), 3196U);

  const auto qpdf = testing::run_shell(
      invoke + "get_helper_resolution '{\"name\":\"qpdf\",\"bundleRoot\":\".\"}' 2>/dev/null");
  ASSERT_EQ(qpdf.exit_code, 0);
  EXPECT_EQ(Json::parse(qpdf.output)["resolved_path"], "qpdf");

  MixedFolder folder;
  const Json args = {{"toolId", "pdf_compress"}, {"path", folder.root().string()}};
  // The JSON sits in single quotes for the shell, which works as long as the folder path contains
  // none. stderr is merged so that a failure shows its reason, which also means a successful run
  // must print nothing there or the parse below fails.
  const auto scan = testing::run_shell(invoke + "scan_tool_input '" + args.dump() + "' 2>&1");
  ASSERT_EQ(scan.exit_code, 0) << scan.output;
  const Json result = Json::parse(scan.output);
  EXPECT_EQ(relative_texts(result["accepted_paths"], folder.root()),
            (std::vector<std::string>{"A.pdf", "b.PDF", "sub/c.pdf", "sub/deeper/d.pdf"}));
  EXPECT_EQ(result["error"], nullptr);
}

}  // namespace
}  // namespace corvanthel::runtime
