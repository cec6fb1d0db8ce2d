// Reading dialog requests of the page.
#include "page_host/dialog_options.hpp"

#include <cctype>

namespace corvanthel::page_host {
namespace {

// Turns the page's JSON dialog requests into typed options, and the paths picked into the page's
// answer and the next start folder. The field readers share one rule: an absent or null field
// takes its default, while a wrong type is an error naming the option. Each request reader first
// makes sure it has an object, since the field readers look up keys in it.
Result<std::string> text_field(const Json& args, const char* key, std::string fallback) {
  if (!args.contains(key) || args[key].is_null()) {
    return fallback;
  }
  if (!args[key].is_string()) {
    return make_error(std::string("The dialog option '") + key + "' must be a text.");
  }
  return args[key].get<std::string>();
}

Result<bool> bool_field(const Json& args, const char* key, bool fallback) {
  if (!args.contains(key) || args[key].is_null()) {
    return fallback;
  }
  if (!args[key].is_boolean()) {
    return make_error(std::string("The dialog option '") + key + "' must be true or false.");
  }
  return args[key].get<bool>();
}

// One malformed entry refuses the whole list instead of being skipped. An empty extensions list is
// accepted, and absent filters give an empty list.
Result<std::vector<DialogFilter>> filters_field(const Json& args) {
  std::vector<DialogFilter> filters;
  if (!args.contains("filters") || args["filters"].is_null()) {
    return filters;
  }
  const Json& list = args["filters"];
  const Error bad = make_error("The dialog option 'filters' must be a list of names and extensions.");
  if (!list.is_array()) {
    return bad;
  }
  for (const Json& item : list) {
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() ||
        !item.contains("extensions") || !item["extensions"].is_array()) {
      return bad;
    }
    DialogFilter filter{.name = item["name"].get<std::string>(), .extensions = {}};
    for (const Json& extension : item["extensions"]) {
      if (!extension.is_string()) {
        return bad;
      }
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

Error not_an_object() { return make_error("The dialog options must be an object."); }

}  // namespace

// All four fields are read before any is judged. With several wrong, the first in the order
// multiple, directory, filters, title is reported.
Result<OpenDialogOptions> read_open_dialog_options(const Json& args) {
  if (!args.is_object()) {
    return not_an_object();
  }
  auto multiple = bool_field(args, "multiple", false);
  auto directory = bool_field(args, "directory", false);
  auto filters = filters_field(args);
  auto title = text_field(args, "title", "");
  // Pointers to the errors are collected because the results have different value types and could
  // not share one list.
  for (const auto* failed : {multiple.ok() ? nullptr : &multiple.error(),
                             directory.ok() ? nullptr : &directory.error(),
                             filters.ok() ? nullptr : &filters.error(),
                             title.ok() ? nullptr : &title.error()}) {
    if (failed != nullptr) {
      return make_error(*failed);
    }
  }
  return OpenDialogOptions{.is_multiple = *multiple,
                           .is_directory = *directory,
                           .filters = std::move(filters).value(),
                           .title = std::move(title).value()};
}

Result<SaveDialogOptions> read_save_dialog_options(const Json& args) {
  if (!args.is_object()) {
    return not_an_object();
  }
  auto title = text_field(args, "title", "");
  if (!title) {
    return std::move(title).take_error();
  }
  auto filters = filters_field(args);
  if (!filters) {
    return std::move(filters).take_error();
  }
  SaveDialogOptions options{.title = *title, .default_path = std::nullopt, .filters = *filters};
  // Read by hand rather than through text_field, so that an absent path stays unset and differs
  // from an empty text.
  if (args.contains("defaultPath") && !args["defaultPath"].is_null()) {
    if (!args["defaultPath"].is_string()) {
      return make_error("The dialog option 'defaultPath' must be a text.");
    }
    options.default_path = args["defaultPath"].get<std::string>();
  }
  return options;
}

Result<MessageDialogOptions> read_message_dialog_options(const Json& args) {
  if (!args.is_object()) {
    return not_an_object();
  }
  auto message = text_field(args, "message", "");
  auto title = text_field(args, "title", "Corvanthel");
  auto kind = text_field(args, "kind", "info");
  auto ok_label = text_field(args, "okLabel", "OK");
  // These results are all of one type, so the list can point at them directly. The first failure
  // in this order is reported.
  for (const auto* part : {&message, &title, &kind, &ok_label}) {
    if (!*part) {
      return make_error(part->error());
    }
  }
  MessageDialogOptions options{.message = *message,
                               .title = *title,
                               .kind = MessageKind::info,
                               .ok_label = *ok_label,
                               .cancel_label = std::nullopt};
  // The comparison is case-sensitive: "Warning" is refused. An absent kind has already become
  // "info".
  if (*kind == "warning") {
    options.kind = MessageKind::warning;
  } else if (*kind == "error") {
    options.kind = MessageKind::error;
  } else if (*kind != "info") {
    return make_error("The dialog option 'kind' must be \"info\", \"warning\" or \"error\".");
  }
  // No label leaves the option unset, whereas an empty text is kept as a label.
  if (args.contains("cancelLabel") && !args["cancelLabel"].is_null()) {
    if (!args["cancelLabel"].is_string()) {
      return make_error("The dialog option 'cancelLabel' must be a text.");
    }
    options.cancel_label = args["cancelLabel"].get<std::string>();
  }
  return options;
}

// Builds a glob in which each letter matches in both cases: "png" and ".png" both give
// "*.[pP][nN][gG]", and "mp3" gives "*.[mM][pP]3". Only one leading dot is dropped, so "tar.gz"
// keeps its inner dot.
std::string case_insensitive_pattern(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') {
    extension.remove_prefix(1);
  }
  std::string pattern = "*.";
  for (const char c : extension) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // bytes of non-ASCII text.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '?' || c == '\\') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      // A star is not wrapped and keeps its glob meaning, so the extension "*" gives "*.*".
      pattern += c;
    }
  }
  return pattern;
}

// The shape follows the request, not the number of picks: with multiple set, even a single path
// comes as a list. No paths give null in both modes.
Json open_dialog_answer(const OpenDialogOptions& options, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    return nullptr;
  }
  if (!options.is_multiple) {
    return paths.front();
  }
  Json list = Json::array();
  for (const std::string& path : paths) {
    list.push_back(path);
  }
  return list;
}

std::string dialog_start_folder(const std::optional<std::string>& last_pick_folder,
                                const std::function<bool(const std::string&)>& is_folder,
                                const std::string& home) {
  // A remembered folder may have gone since the last pick, so it is tested again before use. The
  // home folder is returned untested.
  if (last_pick_folder && !last_pick_folder->empty() && is_folder(*last_pick_folder)) {
    return *last_pick_folder;
  }
  return home;
}

// Only the first path counts. A picked folder is returned itself, a picked file gives the folder
// holding it, and a file name without "/" gives nothing.
std::optional<std::string> folder_of_pick(const std::vector<std::string>& paths, bool is_directory) {
  if (paths.empty() || paths.front().empty()) {
    return std::nullopt;
  }
  const std::string& first = paths.front();
  if (is_directory) {
    return first;
  }
  const std::size_t slash = first.rfind('/');
  if (slash == std::string::npos) {
    return std::nullopt;
  }
  // A file directly below the root has its slash at 0, where cutting would leave an empty text:
  // "/a.txt" gives "/", while "/data/a.txt" gives "/data".
  return slash == 0 ? std::string("/") : first.substr(0, slash);
}

}  // namespace corvanthel::page_host
