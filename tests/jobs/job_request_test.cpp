// Reading the start_job request from its object and array forms.
#include "core/jobs/job_request.hpp"

#include <gtest/gtest.h>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"

namespace corvanthel::jobs {
namespace {

// Feeds JSON values to the reader of the start_job request, and ready-made requests to the path
// check, then compares the error text or the values read. The object cases start from one small
// accepted request, and two helpers return altered copies of it, so a case differs from a valid
// request only in the field it is about. Array cases spell out their elements, as those are
// matched by position. The path cases skip the JSON and pair a request with its row of the real
// tool table, because the wording of a refusal depends on the tool.
Json minimal_object() {
  return Json::parse(R"({"tool_id":"pdf_compress","inputs":[],"urls":[],"dry_run":false})");
}

// Takes the object by value, so the caller's copy stays as it was, and adds the key or overwrites
// it. A nullptr value leaves the key present with a JSON null, which the reader may treat
// differently from a key that is not there.
Json with(Json object, const std::string& key, Json value) {
  object[key] = std::move(value);
  return object;
}

// Erasing a key that is not there does nothing, so a misspelt name here would leave the request
// valid and its case would fail at the check for a refusal.
Json without(Json object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    object.erase(key);
  }
  return object;
}

TEST(StartJobRequestTest, MinimalObjectGetsDefaults) {
  auto request = read_start_job_request(minimal_object());
  ASSERT_TRUE(request.ok()) << request.error();
  const JobRequest& job = request->job;
  EXPECT_EQ(job.tool_id, "pdf_compress");
  EXPECT_TRUE(job.inputs.empty());
  EXPECT_TRUE(job.visual_inputs.empty());
  // A field set to an empty text would still count as set and fail this line, so it holds only
  // when all four have no value.
  EXPECT_FALSE(job.output || job.output_dir || job.preset || job.password);
  EXPECT_FALSE(request->dry_run);
  EXPECT_TRUE(job.options.empty());
}

// The whole error text is compared. Where two fields are missing, tool_id and inputs, only tool_id
// is named, so the order in which the fields are checked is part of what is fixed here.
TEST(StartJobRequestTest, RefusalsNameTheFirstFault) {
  struct Case {
    const char* name;
    Json input;
    std::string expected;
  };
  // The array form has ten places, counted from 0: tool_id at 0, inputs at 1, visual_inputs at 2,
  // urls at 3, dry_run at 8 and options at 9. Three elements thus end just before urls, the text
  // "no" at place 8 is refused as a boolean, and an eleventh element is one too many. A field that
  // may be left out is still refused as null when it is a list or a map: visual_inputs and options
  // both show it.
  const Case cases[] = {
      {.name = "no dry_run", .input = without(minimal_object(), {"dry_run"}),
       .expected = "missing field `dry_run`"},
      {.name = "no urls", .input = without(minimal_object(), {"urls"}),
       .expected = "missing field `urls`"},
      {.name = "no tool_id and no inputs", .input = without(minimal_object(), {"tool_id", "inputs"}),
       .expected = "missing field `tool_id`"},
      {.name = "visual_inputs null", .input = with(minimal_object(), "visual_inputs", nullptr),
       .expected = "invalid type: null, expected a sequence"},
      {.name = "options null", .input = with(minimal_object(), "options", nullptr),
       .expected = "invalid type: null, expected a map"},
      {.name = "options boolean value",
       .input = with(minimal_object(), "options", Json{{"flag", true}}),
       .expected = "invalid type: boolean `true`, expected a string"},
      {.name = "options number value",
       .input = with(minimal_object(), "options", Json{{"n", 3}}),
       .expected = "invalid type: integer `3`, expected a string"},
      {.name = "dry_run as text", .input = with(minimal_object(), "dry_run", "true"),
       .expected = "invalid type: string \"true\", expected a boolean"},
      {.name = "inputs holding a number", .input = with(minimal_object(), "inputs", Json{1}),
       .expected = "invalid type: integer `1`, expected a string"},
      {.name = "tool_id null", .input = with(minimal_object(), "tool_id", nullptr),
       .expected = "invalid type: null, expected a string"},
      {.name = "output number", .input = with(minimal_object(), "output", 5),
       .expected = "invalid type: integer `5`, expected a string"},
      {.name = "string value", .input = "pdf_compress",
       .expected = "invalid type: string \"pdf_compress\", expected struct StartJobRequest"},
      {.name = "null value", .input = nullptr,
       .expected = "invalid type: null, expected struct StartJobRequest"},
      {.name = "array of three",
       .input = Json::parse(R"(["pdf_compress",[],[]])"),
       .expected = "invalid length 3, expected struct StartJobRequest with 10 elements"},
      {.name = "array of two: visual_inputs may be missing, urls may not",
       .input = Json::parse(R"(["pdf_compress",[]])"),
       .expected = "invalid length 2, expected struct StartJobRequest with 10 elements"},
      {.name = "array of eleven",
       .input = Json::parse(R"(["t",[],[],[],null,null,null,null,false,{},1])"),
       .expected = "invalid length 11, expected fewer elements in array"},
      {.name = "array element of the wrong kind",
       .input = Json::parse(R"(["t",[],[],[],null,null,null,null,"no",{}])"),
       .expected = "invalid type: string \"no\", expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = read_start_job_request(c.input);
    // The error is read only once the result is known to be a refusal. A failed ASSERT leaves the
    // whole test, so the rows after it do not run.
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error(), c.expected);
  }
}

// Covers values that are easy to lose: a repeated input and an empty one both stay, a null output
// reads as not given, and an empty password reads as given.
TEST(StartJobRequestTest, AcceptedFormsKeepEveryValue) {
  Json full = minimal_object();
  full["inputs"] = Json{"/a.pdf", "/a.pdf", ""};
  full["output"] = nullptr;
  full["output_dir"] = "/out";
  full["password"] = "";
  full["options"] = Json{{"z", "1"}, {"a", "true"}};
  full["extra"] = Json{1, 2, 3};
  // Keys are matched by case. Read as tool_id, the number 5 would be refused, so acceptance shows
  // that this key is passed over like any unknown one.
  full["Tool_id"] = 5;

  auto object = read_start_job_request(full);
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->job.inputs, (std::vector<std::filesystem::path>{"/a.pdf", "/a.pdf", ""}));
  EXPECT_FALSE(object->job.output.has_value());
  EXPECT_EQ(object->job.output_dir, std::optional<std::filesystem::path>("/out"));
  EXPECT_EQ(object->job.password, std::optional<std::string>(""));
  // The options come back sorted by key: z was listed first, yet a is at the front.
  EXPECT_EQ(object->job.options.begin()->first, "a");

  // Nine elements, so the array stops after dry_run and the options at the tenth place are left
  // out, which gives an empty map instead of a length error.
  auto array = read_start_job_request(
      Json::parse(R"(["video_from_audio",["a.mp3"],["p.png"],["u"],"o.mp4",null,"hd",null,true])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->job.tool_id, "video_from_audio");
  EXPECT_EQ(array->job.visual_inputs, std::vector<std::filesystem::path>{"p.png"});
  EXPECT_EQ(array->job.urls, std::vector<std::string>{"u"});
  EXPECT_EQ(array->job.output, std::optional<std::filesystem::path>("o.mp4"));
  EXPECT_EQ(array->job.preset, std::optional<std::string>("hd"));
  EXPECT_TRUE(array->dry_run);
  EXPECT_TRUE(array->job.options.empty());
}

// The page's texts reach the tools as paths with every character: nothing trimmed, expanded
// or dropped, an empty output kept as given.
TEST(StartJobRequestTest, PathTextsKeepEveryCharacter) {
  Json sent = minimal_object();
  sent["inputs"] = Json{" ~/x.pdf ", "$HOME/a.pdf", "", "~/x.pdf"};
  sent["output"] = "";
  sent["options"] = Json{{"k", "v"}};
  auto read = read_start_job_request(sent);
  ASSERT_TRUE(read.ok()) << read.error();
  const JobRequest& request = read->job;
  // Indexing below needs all four entries, so a wrong count ends the test here. The empty third
  // text must keep its place, or the later inputs would move up.
  ASSERT_EQ(request.inputs.size(), 4U);
  EXPECT_EQ(request.inputs[0].string(), " ~/x.pdf ");
  EXPECT_EQ(request.inputs[1].string(), "$HOME/a.pdf");
  EXPECT_TRUE(request.inputs[2].empty());
  ASSERT_TRUE(request.output.has_value());
  // An output sent as "" is set but empty, which is not the same as the output_dir below that was
  // never sent and has no value.
  EXPECT_TRUE(request.output->empty());
  EXPECT_FALSE(request.output_dir.has_value());
  EXPECT_EQ(request.options.at("k"), "v");
}

// The reader's refusal is carried inside a longer argument error, so the parts are searched for
// rather than compared whole. An argument that is missing altogether has to name both itself and
// the command.
TEST(StartJobRequestTest, ArgumentRefusalIsTheShellsArgumentError) {
  const commands::CommandArgs no_request("start_job", Json::object());
  auto missing = read_start_job_request_arg(no_request);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("`request`"), std::string::npos);
  EXPECT_NE(missing.error().find("`start_job`"), std::string::npos);

  const commands::CommandArgs bad("start_job",
                                  Json{{"request", without(minimal_object(), {"urls"})}});
  auto refused = read_start_job_request_arg(bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("missing field `urls`"), std::string::npos);
}

// A path text holding a NUL would reach the system cut short, naming another file: every path
// field refuses it, an input in the tool's own words where the tool has them.
TEST(RequestPathsTest, PathNoFileCanHaveIsRefusedInTheToolsWords) {
  // The NUL is added as a single character, because a C string literal holding it would be cut
  // there on conversion. The result has 14 characters, but a system call reading it as a C string
  // would see only the first 9, "/in/a.pdf".
  const std::string nul_path = std::string("/in/a.pdf") + '\0' + ".txt";
  const ToolList tools = tools::tool_table();
  struct Case {
    const char* name;
    const char* tool_id;
    JobRequest request;
    std::string expected;  // empty: accepted
  };
  // The fallback wording, used for the output, the output folder, an input of a tool without its
  // own text, and an id that has no row.
  const std::string general =
      "'" + nul_path + "' cannot be used as a path: it holds a character no file name can have.";
  // The accepted rows mark the limits of the check: a NUL in a password or in an option value
  // passes, as neither is one of the path fields, and so does an empty input. The second row puts
  // a usable path before the bad one, so checking only the first input would not be enough.
  const Case cases[] = {
      {.name = "nothing of the kind", .tool_id = "pdf_compress",
       .request = {.inputs = {"/in/a.pdf", ""},
                   .output = "/out/a b.pdf",
                   .password = std::string("p") + '\0' + "w",
                   .options = {{"destination_suffix", ""}}}},
      {.name = "an input, general words", .tool_id = "pdf_compress",
       .request = {.inputs = {"/in/b.pdf", nul_path}}, .expected = general},
      {.name = "an input of a tool with its own words", .tool_id = "pdf_split",
       .request = {.inputs = {nul_path}},
       .expected = "Split input '" + nul_path + "' does not exist."},
      {.name = "a video input", .tool_id = "video_convert", .request = {.inputs = {nul_path}},
       .expected = "Video input '" + nul_path + "' does not exist."},
      {.name = "a visual input", .tool_id = "video_from_audio",
       .request = {.inputs = {"/in/a.mp3"}, .visual_inputs = {nul_path}},
       .expected = "Visual input '" + nul_path + "' does not exist."},
      {.name = "the output", .tool_id = "pdf_merge",
       .request = {.inputs = {"/in/a.pdf"}, .output = nul_path}, .expected = general},
      {.name = "the output folder", .tool_id = "audio_convert",
       .request = {.inputs = {"/in/a.mp3"}, .output_dir = nul_path}, .expected = general},
      {.name = "a setting is the tool's to check", .tool_id = "pdf_compress",
       .request = {.inputs = {"/in/a.pdf"}, .options = {{"unique_substring", nul_path}}}},
      {.name = "an unknown tool", .tool_id = "no such tool", .request = {.inputs = {nul_path}},
       .expected = general},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRequest request = c.request;
    request.tool_id = c.tool_id;
    const Result<void> checked = check_request_paths(request, find_tool_entry(tools, c.tool_id));
    if (c.expected.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.expected);
    }
  }
}

}  // namespace
}  // namespace corvanthel::jobs
