// The page's dialog requests read from JSON, and their answers written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::page_host {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "pdf"
};

struct OpenDialogOptions {
  bool is_multiple = false;
  bool is_directory = false;
  std::vector<DialogFilter> filters;
  std::string title;
};

struct SaveDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

enum class MessageKind { info = 1, warning, error };

struct MessageDialogOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::info;
  std::string ok_label;
  std::optional<std::string> cancel_label;  // no cancel button when absent
};

Result<OpenDialogOptions> read_open_dialog_options(const Json& args);
Result<SaveDialogOptions> read_save_dialog_options(const Json& args);
Result<MessageDialogOptions> read_message_dialog_options(const Json& args);

// A glob matching "*.ext" in any letter case: "pdf" -> "*.[pP][dD][fF]".
std::string case_insensitive_pattern(std::string_view extension);

// The open dialog's answer: null when cancelled; one path as text, or a list when several
// may be chosen.
Json open_dialog_answer(const OpenDialogOptions& options, const std::vector<std::string>& paths);

}  // namespace corvanthel::page_host
