// The page's dialog requests read from JSON, and their answers written back.
#pragma once

#include <functional>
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

// The folder a file dialog opens on: the folder of the window's last pick while it is still a
// folder, else the home folder. Never a list such as "Recent", where a typed path opens nothing.
std::string dialog_start_folder(const std::optional<std::string>& last_pick_folder,
                                const std::function<bool(const std::string&)>& is_folder,
                                const std::string& home);

// The folder a pick leaves for the next dialog: a chosen folder itself, else the folder of the
// first chosen file; none for an empty pick.
std::optional<std::string> folder_of_pick(const std::vector<std::string>& paths, bool is_directory);

}  // namespace corvanthel::page_host
