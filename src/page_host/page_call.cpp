/*
 * Turns the text of one page call into a ReadPageCall. The depth check comes first and picks the
 * parser: a full parse when it passes, a flat one that drops nested values when it fails. Token
 * and id are then read from the top object apart from the call itself, so a refused call still
 * carries them. The call's shape is checked before its kind.
 */
#include "page_host/page_call.hpp"

#include <exception>

namespace corvanthel::page_host {

namespace {

constexpr std::string_view kNotJson = "The call is not valid JSON.";
constexpr std::string_view kMalformed = "A call needs a kind, a name and an argument object.";
constexpr std::string_view kUnknownKind = "A call's kind is \"invoke\" or \"shell\".";

std::optional<CallKind> read_call_kind(std::string_view kind) {
  if (kind == "invoke") {
    return CallKind::command;
  }
  if (kind == "shell") {
    return CallKind::shell_operation;
  }
  return std::nullopt;
}

bool is_text_field(const Json& message, const char* key) {
  return message.contains(key) && message[key].is_string();
}

// Absent or null args become {}, while a list or a text there makes the call malformed.
Result<PageCall> read_call(const Json& message) {
  const bool has_args = message.contains("args") && !message["args"].is_null();
  if (!is_text_field(message, "kind") || !is_text_field(message, "name") ||
      (has_args && !message["args"].is_object())) {
    return make_error(std::string(kMalformed));
  }
  const std::optional<CallKind> kind = read_call_kind(message["kind"].get<std::string>());
  if (!kind) {
    return make_error(std::string(kUnknownKind));
  }
  return PageCall{.kind = *kind,
                  .name = message["name"].get<std::string>(),
                  .args = has_args ? message["args"] : Json::object()};
}

}  // namespace

ReadPageCall read_page_call(std::string_view text) {
  // The call's fields wrap its arguments one level deep.
  const Result<void> depth = check_argument_depth(text, 1);
  // Keeps the top object, at level 0, and drops objects and lists inside it: {"id": 7, "args":
  // {...}} leaves the id 7 and no args.
  const auto plain_fields_only = [](int level, Json::parse_event_t event, Json&) {
    return level == 0 || (event != Json::parse_event_t::object_start &&
                          event != Json::parse_event_t::array_start);
  };
  Json message;
  try {
    message = depth ? parse_json(text) : Json::parse(text, plain_fields_only);
  } catch (const std::exception&) {
    // Text that does not parse keeps the defaults: no token, no id and the error set in the
    // struct.
    return ReadPageCall{};
  }
  if (!message.is_object()) {
    return ReadPageCall{.call = make_error(std::string(kMalformed))};
  }
  ReadPageCall read{.is_json_object = true};
  if (is_text_field(message, "token")) {
    read.token = message["token"].get<std::string>();
  }
  if (message.contains("id") && message["id"].is_number_integer()) {
    read.id = message["id"].get<std::int64_t>();
  }
  read.call = depth ? read_call(message) : Result<PageCall>(make_error(depth.error()));
  return read;
}

}  // namespace corvanthel::page_host
