/*
 * Turns the JSON of a start_job request into a StartJobRequest, or into an error text for the
 * first fault met. The table kFields drives both accepted forms: each row ties a field name to a
 * function that checks the value's kind and stores it in the request. An object is matched to the
 * rows by key, an array by position. Path texts are only converted here; whether a file can bear
 * such a name is left to the job runner.
 */
#include "core/jobs/job_request.hpp"

#include <array>
#include <iterator>
#include <string_view>

#include "core/text.hpp"

namespace corvanthel::jobs {

namespace {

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

// Null gives an empty optional, not an error; a key left out of the object form ends the same way,
// because its reader never runs.
Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) {
    return std::optional<std::string>{};
  }
  if (!value.is_string()) {
    return invalid_type(value, "a string");
  }
  return std::optional<std::string>{value.get<std::string>()};
}

// One item that is not a string refuses the whole list, and the error describes that item, not the
// list. An empty array gives an empty list.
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

Result<std::vector<std::filesystem::path>> read_path_list(const Json& value) {
  auto texts = read_text_list(value);
  if (!texts) {
    return std::move(texts).take_error();
  }
  return texts_to_paths(*texts);
}

Result<std::optional<std::filesystem::path>> read_optional_path(const Json& value) {
  auto text = read_optional_text(value);
  if (!text) {
    return std::move(text).take_error();
  }
  if (!text->has_value()) {
    return std::optional<std::filesystem::path>{};
  }
  return std::optional<std::filesystem::path>{std::filesystem::path(**text)};
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) {
    return invalid_type(value, "a boolean");
  }
  return value.get<bool>();
}

// Numbers and booleans are refused, not converted: {"quality": 80} fails where {"quality": "80"}
// is taken.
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

// The two overloads let one read_member serve both structs: a pointer to a JobRequest member is
// applied to request.job, a pointer to a StartJobRequest member to the request itself.
template <typename T>
T& member_of(StartJobRequest& request, T JobRequest::*member) {
  return request.job.*member;
}

template <typename T>
T& member_of(StartJobRequest& request, T StartJobRequest::*member) {
  return request.*member;
}

// Reads `value` with `read` into the request's member.
template <auto Member, auto Read>
Result<void> read_member(const Json& value, StartJobRequest& request) {
  auto read = Read(value);
  if (!read) {
    return std::move(read).take_error();
  }
  member_of(request, Member) = std::move(read.value());
  return ok_result();
}

// One named field of the request. The array form holds the fields in this order; there only a
// field that may be left out can be missing at its end.
struct RequestField {
  std::string_view name;
  bool is_required = false;
  bool may_be_left_out_of_array = false;
  Result<void> (*read)(const Json& value, StartJobRequest& request) = nullptr;
};

using Job = JobRequest;

// A row's position is its index in the array form, so a row put in the middle shifts each later
// one. output, output_dir, preset and password may be missing from an object but need a place in
// an array, where null stands for none.
constexpr RequestField kFields[] = {
    {.name = "tool_id", .is_required = true, .read = read_member<&Job::tool_id, read_text>},
    {.name = "inputs", .is_required = true, .read = read_member<&Job::inputs, read_path_list>},
    {.name = "visual_inputs",
     .may_be_left_out_of_array = true,
     .read = read_member<&Job::visual_inputs, read_path_list>},
    {.name = "urls", .is_required = true, .read = read_member<&Job::urls, read_text_list>},
    {.name = "output", .read = read_member<&Job::output, read_optional_path>},
    {.name = "output_dir", .read = read_member<&Job::output_dir, read_optional_path>},
    {.name = "preset", .read = read_member<&Job::preset, read_optional_text>},
    {.name = "password", .read = read_member<&Job::password, read_optional_text>},
    {.name = "dry_run",
     .is_required = true,
     .read = read_member<&StartJobRequest::dry_run, read_bool>},
    {.name = "options",
     .may_be_left_out_of_array = true,
     .read = read_member<&Job::options, read_text_map>},
};

constexpr std::size_t kFieldCount = std::size(kFields);

constexpr std::string_view kUnusablePathText =
    "'{}' cannot be used as a path: it holds a character no file name can have.";

Result<StartJobRequest> read_object(const Json& value) {
  StartJobRequest request;
  std::array<bool, kFieldCount> seen{};
  for (const auto& [key, item] : value.items()) {
    // A key that matches no row runs through this loop and is ignored.
    for (std::size_t index = 0; index < kFieldCount; ++index) {
      if (key != kFields[index].name) {
        continue;
      }
      seen[index] = true;
      if (auto read = kFields[index].read(item, request); !read) {
        return std::move(read).take_error();
      }
      break;
    }
  }
  // Runs after the items have been read, so a value of the wrong kind is reported before a missing
  // field.
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    if (!seen[index] && kFields[index].is_required) {
      return missing_field(kFields[index].name);
    }
  }
  return request;
}

Result<StartJobRequest> read_array(const Json& value) {
  StartJobRequest request;
  const std::size_t count = value.size();
  for (std::size_t index = 0; index < kFieldCount && index < count; ++index) {
    if (auto read = kFields[index].read(value[index], request); !read) {
      return std::move(read).take_error();
    }
  }
  // With ten rows, eleven elements are refused here, but only after the first ten were read, so a
  // wrong kind among them is reported first.
  if (count > kFieldCount) {
    return make_error(json_invalid_length_text(count, kFewerArrayElements));
  }
  // Nine elements lack only options and pass. Eight stop at dry_run with "invalid length 8,
  // expected struct StartJobRequest with 10 elements". Two pass over visual_inputs but stop at
  // urls, so in effect options alone can be left out.
  for (std::size_t index = count; index < kFieldCount; ++index) {
    if (!kFields[index].may_be_left_out_of_array) {
      return make_error("invalid length " + std::to_string(count) +
                        ", expected struct StartJobRequest with " + std::to_string(kFieldCount) +
                        " elements");
    }
  }
  return request;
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
    return args.error(key, commands::kMissingKeyProblem);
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

std::string unusable_path_text(const std::filesystem::path& path, std::string_view wording) {
  if (wording.empty()) {
    wording = kUnusablePathText;
  }
  const std::string shown = text::path_to_text(path);
  // Only the first "{}" is filled, by cutting the text around it, so braces in the path itself
  // stay as they are. For "Cannot read '{}'." and a.txt, slot is 13 and the tail starts at 15,
  // giving "Cannot read 'a.txt'."
  const std::size_t slot = wording.find("{}");
  if (slot == std::string_view::npos) {
    return std::string(wording);
  }
  return std::string(wording.substr(0, slot)) + shown + std::string(wording.substr(slot + 2));
}

}  // namespace corvanthel::jobs
