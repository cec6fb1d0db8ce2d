// One call of the page, read the one way both hosts read it: {"kind", "name", "args"}, and in
// the window's messages also the bridge's "token" and the call's "id".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::page_host {

// The kinds of call the page sends: "invoke" (a program command) and "shell" (an operation).
enum class CallKind {
  command = 1,
  shell_operation,
};

struct PageCall {
  CallKind kind = CallKind::command;
  std::string name;
  Json args = Json::object();  // always an object; a call without arguments gets {}
};

// What a call's text holds. The token and the id are read even when the call itself cannot
// be, so that a refusal can be answered to its caller.
struct ReadPageCall {
  bool is_json_object = false;  // false: nothing could be read
  std::optional<std::string> token;
  std::optional<std::int64_t> id;
  Result<PageCall> call = make_error("The call is not valid JSON.");
};

// Arguments nested deeper than check_argument_depth allows are never built: the call is
// refused with its text, its plain fields still read. Other refusals: "The call is not valid
// JSON.", "A call needs a kind, a name and an argument object." and "A call's kind is
// \"invoke\" or \"shell\"."
ReadPageCall read_page_call(std::string_view text);

}  // namespace corvanthel::page_host
