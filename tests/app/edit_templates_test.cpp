// Edit templates through the two commands, with and without user template files.
#include "core/app/edit_templates.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app/command_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::app {
namespace {

using testing::SandboxedApp;

// Follows template text from a file in the data folder to the JSON answers of the two template
// commands, then checks the line parser directly. A missing file, or one that opens no template,
// gives the built-in list of that editor; a file with templates replaces the list whole, and one
// that cannot be read as UTF-8 text is an error. A SandboxedApp must exist before a command runs,
// as the files are looked up in its data folder.
std::vector<std::string> ids_of(const Json& list) {
  std::vector<std::string> ids;
  for (const Json& item : list) {
    ids.push_back(item.at("id").get<std::string>());
  }
  return ids;
}

Result<Json> call(std::string_view command) {
  return invoke_command(commands::CommandContext{}, command, Json::object());
}

TEST(EditTemplatesCommand, WithoutFilesAnswersTheBuiltInsOfEachEditor) {
  SandboxedApp sandbox;
  auto audio = call("get_audio_templates");
  auto video = call("get_video_templates");
  ASSERT_TRUE(audio.ok()) << audio.error();
  ASSERT_TRUE(video.ok()) << video.error();
  EXPECT_EQ(ids_of(*audio),
            (std::vector<std::string>{"builtin-cleanup", "builtin-combine", "builtin-louder"}));
  EXPECT_EQ(ids_of(*video),
            (std::vector<std::string>{"builtin-tiktok", "builtin-youtube", "builtin-email"}));
  // One record is compared as text to fix the key order and the operation count as well as the
  // values.
  EXPECT_EQ(video->at(0).dump(),
            R"({"id":"builtin-tiktok","name":"Optimize for TikTok","subtitle":"Vertical-friendly )"
            R"(size and social upload settings","source":"built_in","operation_count":3})");
  for (const Json& item : *audio) {
    EXPECT_EQ(item.at("source"), "built_in");
  }
}

TEST(EditTemplatesCommand, UserFileReplacesTheBuiltIns) {
  SandboxedApp sandbox;
  // The CRLF text mixes accepted forms: words after the header, quoted and bare values, blanks
  // around the equals sign or none. Its two operation lines give operation_count 2, and the absent
  // subtitle becomes an empty string.
  testing::write_file(sandbox.data_dir() / "templates/audio-edit-templates-v1.txt",
                      "# my templates\r\n"
                      "[[template]] anything here\r\n"
                      "id = \"podcast\"\r\n"
                      "name=Podcast voice\r\n"
                      "operation.1 = normalize\r\n"
                      "operation.2 = remove_silence\r\n");
  auto audio = call("get_audio_templates");
  ASSERT_TRUE(audio.ok()) << audio.error();
  EXPECT_EQ(audio->dump(),
            R"([{"id":"podcast","name":"Podcast voice","subtitle":"","source":"user",)"
            R"("operation_count":2}])");
  // The video editor reads its own file, which is missing.
  auto video = call("get_video_templates");
  ASSERT_TRUE(video.ok()) << video.error();
  EXPECT_EQ(ids_of(*video).size(), 3U);
}

TEST(EditTemplatesCommand, FileThatIsNotUtf8IsAnError) {
  SandboxedApp sandbox;
  // The byte 0xFF never occurs in UTF-8, so the text is refused as a whole, without falling back
  // to the built-ins.
  testing::write_file(sandbox.data_dir() / "templates/video-edit-templates-v1.txt",
                      "[[template]]\nname=\xff\xfe\n");
  auto video = call("get_video_templates");
  ASSERT_FALSE(video.ok());
  EXPECT_FALSE(video.error().empty());
}

TEST(EditTemplatesCommand, UnreadableFileIsAnErrorNotTheBuiltIns) {
  SandboxedApp sandbox;
  // A folder in place of the file cannot be read as text.
  std::filesystem::create_directories(sandbox.data_dir() / "templates/audio-edit-templates-v1.txt");
  auto audio = call("get_audio_templates");
  EXPECT_FALSE(audio.ok());
}

TEST(ParseEditTemplates, LineRules) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<EditTemplate> expected;
  };
  // Quotes go from both ends however many there are: "say "hi"" becomes say "hi, and three quotes
  // alone become nothing. A header in other capitals is an ordinary line, so id=two overwrites
  // id=one in the open template. In the operations case only operation and operation.x after the
  // header count, giving 2; operations is another key.
  const std::vector<Case> cases = {
      {.name = "only comments lists the built-ins",
       .text = "# nothing\n; still nothing\n\n",
       .expected = builtin_video_templates()},
      {.name = "empty block",
       .text = "[[template]]\n",
       .expected = {{.id = "", .name = "", .subtitle = "", .source = "user"}}},
      {.name = "quotes stripped at both ends only, quote-only value empty",
       .text = "[[template]]\nname=\"say \"hi\"\"\nsubtitle=\"\"\"\nid=\"a\n",
       .expected = {{.id = "a", .name = "say \"hi", .subtitle = "", .source = "user"}}},
      {.name = "spaced key read bare, capital key ignored, last duplicate wins",
       .text = "[[template]]\n  id  =  x \nNAME=loud\nname=first\nname=second\n",
       .expected = {{.id = "x", .name = "second", .source = "user"}}},
      {.name = "capital header does not open a template",
       .text = "[[TEMPLATE]]\nid=lost\n[[template]]\nid=one\n[[Template]]\nid=two\n",
       .expected = {{.id = "two", .source = "user"}}},
      {.name = "lines before the first header are ignored, operations too",
       .text = "operation=x\nid=early\n[[template]]\noperation = a\noperation.x=b\noperations=c\n",
       .expected = {{.id = "", .source = "user", .operation_count = 2}}},
      {.name = "source from the file kept, shared ids allowed",
       .text = "[[template]]\nid=s\nsource=built_in\n[[template]]\nid=s\nno equals line\n",
       .expected = {{.id = "s", .source = "built_in"}, {.id = "s", .source = "user"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json(parse_edit_templates(c.text, "video")), to_json(c.expected));
  }
}

TEST(ParseEditTemplates, EmptyTextFallsBackByKind) {
  EXPECT_EQ(to_json(parse_edit_templates("", "audio")), to_json(builtin_audio_templates()));
  // The kind "other" gets the video list, so a kind that is neither editor is not an error here.
  EXPECT_EQ(to_json(parse_edit_templates("", "other")), to_json(builtin_video_templates()));
}

}  // namespace
}  // namespace corvanthel::app
