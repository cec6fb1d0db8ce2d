// Reading one call of the page, as the window's bridge and the HTTP host both read it.
#include "page_host/page_call.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvanthel::page_host {
namespace {

// Gives balanced brackets, so nested(2) is [[]]. The text is valid JSON at any depth above zero,
// which leaves the depth as the sole reason for a refusal.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(PageCallTest, GoodAndBadCalls) {
  constexpr std::string_view kMalformed = "A call needs a kind, a name and an argument object.";
  // A row lists just what differs from the defaults: a JSON object without token or id, read as a
  // command with empty arguments.
  struct Case {
    std::string name;
    std::string text;
    // Tells text that parsed to an object from everything else. The list [1] is valid JSON but
    // still false here, and it gets the malformed text instead of the not valid JSON one.
    bool is_json_object = true;
    std::optional<std::string> token;
    std::optional<std::int64_t> id;
    // Empty: the call reads.
    std::string refusal;
    CallKind kind = CallKind::command;
    std::string call_name;
    Json args = Json::object();
  };
  // The argument object counts as a level itself, so nested(63) inside it makes 64 and is read,
  // while nested(64) makes 65 and is refused. Missing and null arguments both read as an empty
  // object, but a list or a text is refused. An id or token of the wrong type is dropped without
  // refusing the call. The million-level row guards against a reader that recurses once per level
  // and runs out of stack.
  const Case cases[] = {
      {.name = "a command with its arguments",
       .text = R"({"token":"t","id":7,"kind":"invoke","name":"get_app_info","args":{"a":[1]}})",
       .token = "t", .id = 7, .call_name = "get_app_info", .args = Json{{"a", Json{1}}}},
      {.name = "a shell operation",
       .text = R"({"kind":"shell","name":"dialog.open","args":{}})",
       .kind = CallKind::shell_operation, .call_name = "dialog.open"},
      {.name = "no arguments", .text = R"({"kind":"invoke","name":"x"})", .call_name = "x"},
      {.name = "null arguments", .text = R"({"kind":"invoke","name":"x","args":null})",
       .call_name = "x"},
      {.name = "an id that is no whole number",
       .text = R"({"id":"7","token":5,"kind":"invoke","name":"x"})", .call_name = "x"},
      {.name = "arguments 64 levels deep",
       .text = R"({"kind":"invoke","name":"x","args":{"a":)" + nested(63) + "}}",
       .call_name = "x", .args = Json{{"a", Json::parse(nested(63))}}},
      {.name = "not JSON", .text = "{", .is_json_object = false,
       .refusal = "The call is not valid JSON."},
      {.name = "JSON that is no object", .text = "[1]", .is_json_object = false,
       .refusal = std::string(kMalformed)},
      {.name = "no name", .text = R"({"id":1,"kind":"invoke"})", .id = 1,
       .refusal = std::string(kMalformed)},
      {.name = "a name that is no text", .text = R"({"kind":"invoke","name":3})",
       .refusal = std::string(kMalformed)},
      {.name = "no kind", .text = R"({"name":"x"})", .refusal = std::string(kMalformed)},
      {.name = "arguments that are a list", .text = R"({"kind":"invoke","name":"x","args":[1]})",
       .refusal = std::string(kMalformed)},
      {.name = "arguments that are a text", .text = R"({"kind":"invoke","name":"x","args":"a"})",
       .refusal = std::string(kMalformed)},
      {.name = "another kind", .text = R"({"kind":"eval","name":"x"})",
       .refusal = "A call's kind is \"invoke\" or \"shell\"."},
      {.name = "a kind in other letters", .text = R"({"kind":"Invoke","name":"x"})",
       .refusal = "A call's kind is \"invoke\" or \"shell\"."},
      {.name = "arguments 65 levels deep: refused, the token and id still read",
       .text = R"({"token":"t","id":9,"kind":"invoke","name":"x","args":{"a":)" + nested(64) +
               "}}",
       .token = "t", .id = 9, .refusal = "The command's arguments are nested too deeply."},
      {.name = "arguments a million levels deep",
       .text = R"({"id":10,"kind":"invoke","name":"x","args":{"a":)" + nested(1'000'000) + "}}",
       .id = 10, .refusal = "The command's arguments are nested too deeply."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadPageCall read = read_page_call(c.text);
    EXPECT_EQ(read.is_json_object, c.is_json_object);
    // Token and id are checked before the refusal branch, because a refused call must still report
    // them: the row with 65 levels expects token t and id 9.
    EXPECT_EQ(read.token, c.token);
    EXPECT_EQ(read.id, c.id);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(read.call.ok());
      EXPECT_EQ(read.call.error(), c.refusal);
      // A refused call holds an error and no value, so there is no kind, name or arguments to
      // compare.
      continue;
    }
    ASSERT_TRUE(read.call.ok()) << read.call.error();
    EXPECT_EQ(read.call->kind, c.kind);
    EXPECT_EQ(read.call->name, c.call_name);
    EXPECT_EQ(read.call->args, c.args);
  }
}

}  // namespace
}  // namespace corvanthel::page_host
