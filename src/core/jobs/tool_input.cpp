/*
 * Resolves a tool id and an optional role to the kind of input files the tool takes, then scans a
 * path for that kind. The command reads all its arguments first and returns the error of the first
 * one refused, so malformed input starts no scan. An id that is not in the context's tool list is
 * no error here: it reaches the scan as an empty kind.
 */
#include "core/jobs/tool_input.hpp"

#include <string>

#include "core/jobs/job_manager.hpp"
#include "core/jobs/job_runner.hpp"

namespace corvanthel::jobs {

std::optional<runtime::InputKind> tool_input_kind(ToolList tools, std::string_view tool_id,
                                                  std::optional<std::string_view> input_role) {
  const ToolEntry* entry = find_tool_entry(tools, tool_id);
  if (entry == nullptr) {
    return std::nullopt;
  }
  // The flag is tested too, so "visuals" sent for a tool without that role changes nothing.
  if (entry->has_visuals_role && input_role && *input_role == "visuals") {
    return runtime::InputKind::visuals;
  }
  return entry->input_kind;
}

Result<Json> scan_tool_input_command(const commands::CommandContext& context,
                                     const commands::CommandArgs& args) {
  Result<std::string> tool_id = args.text("toolId");
  if (!tool_id) {
    return std::move(tool_id).take_error();
  }
  Result<std::string> path = args.text("path");
  if (!path) {
    return std::move(path).take_error();
  }
  Result<std::optional<std::string>> ordering = args.optional_text("fileOrdering");
  if (!ordering) {
    return std::move(ordering).take_error();
  }
  Result<std::optional<std::string>> role = args.optional_text("inputRole");
  if (!role) {
    return std::move(role).take_error();
  }
  // Read so that a malformed value is refused; the program's own resolution picks ffprobe.
  Result<std::optional<std::string>> bundle_root = args.optional_text("bundleRoot");
  if (!bundle_root) {
    return std::move(bundle_root).take_error();
  }
  std::optional<std::string_view> role_view;
  // The view borrows the string held by role, which outlives the scan.
  if (*role) {
    role_view = **role;
  }
  const std::optional<runtime::InputKind> kind =
      tool_input_kind(tools_of(context), *tool_id, role_view);
  return to_json(runtime::scan_path_for_tool(kind, *path, ordering->value_or("filename_asc")));
}

}  // namespace corvanthel::jobs
