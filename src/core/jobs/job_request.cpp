#include "core/jobs/job_request.hpp"

#include <array>
#include <string_view>

#include "core/jobs/tool_entry.hpp"
#include "core/platform/file_names.hpp"
#include "core/text.hpp"

namespace corvanthel::jobs {

namespace {

constexpr std::array<std::string_view, 10> kFieldNames = {
    "tool_id", "inputs",     "visual_inputs", "urls",    "output",
    "output_dir", "preset", "password",      "dry_run", "options",
};

Error invalid_type(const Json& value, std::string_view expected) {
  return make_error(json_invalid_type_text(value, expected));
}

Error missing_field(std::string_view name) { return make_error(json_missing_field_text(name)); }

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) {
    return invalid_type(value, "a string");
  }
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) {
    return std::optional<std::string>{};
  }
  if (!value.is_string()) {
    return invalid_type(value, "a string");
  }
  return std::optional<std::string>{value.get<std::string>()};
}

Result<std::vector<std::string>> read_text_list(const Json& value) {
  if (!value.is_array()) {
    return invalid_type(value, "a sequence");
  }
  std::vector<std::string> items;
  items.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) {
      return invalid_type(item, "a string");
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) {
    return invalid_type(value, "a boolean");
  }
  return value.get<bool>();
}

Result<std::map<std::string, std::string>> read_text_map(const Json& value) {
  if (!value.is_object()) {
    return invalid_type(value, "a map");
  }
  std::map<std::string, std::string> items;
  for (const auto& [key, item] : value.items()) {
    if (!item.is_string()) {
      return invalid_type(item, "a string");
    }
    items[key] = item.get<std::string>();
  }
  return items;
}

// Fields seen so far while reading; the required ones are checked at the end.
struct Reading {
  StartJobRequest request;
  std::array<bool, 10> seen{};
};

// Reads the field at `index` of the request from `value`.
Result<void> read_field(std::size_t index, const Json& value, Reading& reading) {
  StartJobRequest& request = reading.request;
  reading.seen[index] = true;
  switch (index) {
    case 0: {
      auto text = read_text(value);
      if (!text) {
        return std::move(text).take_error();
      }
      request.tool_id = std::move(text.value());
      return {};
    }
    case 1:
    case 2:
    case 3: {
      auto list = read_text_list(value);
      if (!list) {
        return std::move(list).take_error();
      }
      auto& target =
          index == 1 ? request.inputs : (index == 2 ? request.visual_inputs : request.urls);
      target = std::move(list.value());
      return {};
    }
    case 4:
    case 5:
    case 6:
    case 7: {
      auto text = read_optional_text(value);
      if (!text) {
        return std::move(text).take_error();
      }
      auto& target = index == 4   ? request.output
                     : index == 5 ? request.output_dir
                     : index == 6 ? request.preset
                                  : request.password;
      target = std::move(text.value());
      return {};
    }
    case 8: {
      auto flag = read_bool(value);
      if (!flag) {
        return std::move(flag).take_error();
      }
      request.dry_run = flag.value();
      return {};
    }
    case 9: {
      auto map = read_text_map(value);
      if (!map) {
        return std::move(map).take_error();
      }
      request.options = std::move(map.value());
      return {};
    }
    default:
      return {};
  }
}

// `wording` with its "{}" replaced by the path as text.
std::string fill_unusable_path_text(std::string_view wording, const std::filesystem::path& path) {
  const std::string shown = text::path_to_text(path);
  const std::size_t slot = wording.find("{}");
  if (slot == std::string_view::npos) {
    return std::string(wording);
  }
  return std::string(wording.substr(0, slot)) + shown + std::string(wording.substr(slot + 2));
}

constexpr std::string_view kUnusablePathText =
    "'{}' cannot be used as a path: it holds a character no file name can have.";

Result<void> check_paths(const std::vector<std::filesystem::path>& paths,
                         std::string_view wording) {
  for (const std::filesystem::path& path : paths) {
    if (!platform::can_name_file(path.native())) {
      return make_error(
          fill_unusable_path_text(wording.empty() ? kUnusablePathText : wording, path));
    }
  }
  return ok_result();
}

Result<void> check_optional_path(const std::optional<std::filesystem::path>& path) {
  if (path && !platform::can_name_file(path->native())) {
    return make_error(fill_unusable_path_text(kUnusablePathText, *path));
  }
  return ok_result();
}

bool is_required(std::size_t index) { return index == 0 || index == 1 || index == 3 || index == 8; }

Result<StartJobRequest> read_object(const Json& value) {
  Reading reading;
  for (const auto& [key, item] : value.items()) {
    for (std::size_t index = 0; index < kFieldNames.size(); ++index) {
      if (key == kFieldNames[index]) {
        auto read = read_field(index, item, reading);
        if (!read) {
          return std::move(read).take_error();
        }
        break;
      }
    }
  }
  for (std::size_t index = 0; index < kFieldNames.size(); ++index) {
    if (!reading.seen[index] && is_required(index)) {
      return missing_field(kFieldNames[index]);
    }
  }
  return std::move(reading.request);
}

Result<StartJobRequest> read_array(const Json& value) {
  constexpr std::size_t kFields = kFieldNames.size();
  Reading reading;
  const std::size_t count = value.size();
  for (std::size_t index = 0; index < kFields && index < count; ++index) {
    auto read = read_field(index, value[index], reading);
    if (!read) {
      return std::move(read).take_error();
    }
  }
  if (count > kFields) {
    return make_error("invalid length " + std::to_string(count) +
                      ", expected fewer elements in array");
  }
  // Positions 2 (visual inputs) and 9 (options) may be missing; any other missing position
  // refuses the request at the first one.
  for (std::size_t index = count; index < kFields; ++index) {
    if (index == 2 || index == 9) {
      continue;
    }
    return make_error("invalid length " + std::to_string(count) +
                      ", expected struct StartJobRequest with 10 elements");
  }
  return std::move(reading.request);
}

}  // namespace

Result<StartJobRequest> read_start_job_request(const Json& value) {
  if (value.is_object()) {
    return read_object(value);
  }
  if (value.is_array()) {
    return read_array(value);
  }
  return invalid_type(value, "struct StartJobRequest");
}

Result<StartJobRequest> read_start_job_request_arg(const commands::CommandArgs& args,
                                                   std::string_view key) {
  const Json& all = args.json();
  if (!all.is_object() || !all.contains(std::string(key))) {
    return args.error(key, "missing required key");
  }
  auto request = read_start_job_request(all.at(std::string(key)));
  if (!request) {
    return args.error(key, request.error());
  }
  return request;
}

std::vector<std::filesystem::path> texts_to_paths(const std::vector<std::string>& texts) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(texts.size());
  for (const std::string& text : texts) {
    paths.emplace_back(text);
  }
  return paths;
}

Result<void> check_request_paths(const JobRequest& request, const ToolEntry* tool) {
  const std::string_view input_wording = tool != nullptr ? tool->unusable_input_text : "";
  const std::string_view visual_wording = tool != nullptr ? tool->unusable_visual_text : "";
  if (auto checked = check_paths(request.inputs, input_wording); !checked) {
    return checked;
  }
  if (auto checked = check_paths(request.visual_inputs, visual_wording); !checked) {
    return checked;
  }
  if (auto checked = check_optional_path(request.output); !checked) {
    return checked;
  }
  if (auto checked = check_optional_path(request.output_dir); !checked) {
    return checked;
  }
  return ok_result();
}

std::string unusable_path_text(const std::filesystem::path& path) {
  return fill_unusable_path_text(kUnusablePathText, path);
}

JobRequest to_job_request(const StartJobRequest& request) {
  JobRequest out;
  out.tool_id = request.tool_id;
  out.inputs = texts_to_paths(request.inputs);
  out.visual_inputs = texts_to_paths(request.visual_inputs);
  out.urls = request.urls;
  if (request.output) {
    out.output = std::filesystem::path(*request.output);
  }
  if (request.output_dir) {
    out.output_dir = std::filesystem::path(*request.output_dir);
  }
  out.preset = request.preset;
  out.password = request.password;
  out.options = request.options;
  return out;
}

}  // namespace corvanthel::jobs
