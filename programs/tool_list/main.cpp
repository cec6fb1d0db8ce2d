// corvanthel-tool-list: writes the core's tool list as JSON (each tool's id, title, whether it
// needs helper programs, the activity kind its jobs are recorded under, the input kind it takes
// with its extensions, the option keys it declares), which the page's build reads its tools'
// facts from and its tests hold the page's requests to. The file is
// rewritten only when its text changes, so the page is built again only then.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "core/jobs/job_options.hpp"
#include "core/json.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/tools/tool_table.hpp"

namespace {

std::string_view input_kind_name(corvanthel::runtime::InputKind kind) {
  using corvanthel::runtime::InputKind;
  switch (kind) {
    case InputKind::pdf:
      return "pdf";
    case InputKind::pdf_and_images:
      return "pdf_and_images";
    case InputKind::video:
      return "video";
    case InputKind::audio:
      return "audio";
    case InputKind::audio_and_video:
      return "audio_and_video";
    case InputKind::visuals:
      break;
  }
  return "visuals";
}

corvanthel::Json input_kind_json(std::optional<corvanthel::runtime::InputKind> kind) {
  return kind ? corvanthel::Json(input_kind_name(*kind)) : corvanthel::Json(nullptr);
}

corvanthel::Json input_extensions_json(std::optional<corvanthel::runtime::InputKind> kind) {
  corvanthel::Json extensions = corvanthel::Json::array();
  if (kind) {
    for (std::string_view extension : corvanthel::runtime::input_extensions(*kind)) {
      extensions.push_back(extension);
    }
  }
  return extensions;
}

std::string_view option_kind_name(corvanthel::jobs::OptionKind kind) {
  using corvanthel::jobs::OptionKind;
  switch (kind) {
    case OptionKind::text:
      return "text";
    case OptionKind::choice:
      return "choice";
    case OptionKind::flag:
      return "flag";
    case OptionKind::whole_number:
      return "whole_number";
    case OptionKind::folder:
      break;
  }
  return "folder";
}

std::string_view option_source_name(corvanthel::jobs::OptionSource source) {
  using corvanthel::jobs::OptionSource;
  switch (source) {
    case OptionSource::options:
      return "options";
    case OptionSource::preset:
      return "preset";
    case OptionSource::options_then_preset:
      break;
  }
  return "options_then_preset";
}

// Each declared key with its kind, where it is sent, and its second key when it has one.
corvanthel::Json options_json(std::span<const corvanthel::jobs::OptionDeclaration> declared) {
  corvanthel::Json options = corvanthel::Json::array();
  for (const auto& declaration : declared) {
    corvanthel::Json option = {{"key", declaration.key},
                               {"kind", option_kind_name(declaration.kind)},
                               {"source", option_source_name(declaration.source)}};
    if (!declaration.alias.empty()) {
      option["alias"] = declaration.alias;
    }
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvanthel-tool-list OUTPUT.json\n";
    return 2;
  }
  corvanthel::Json tools = corvanthel::Json::array();
  for (const auto& entry : corvanthel::tools::tool_table()) {
    tools.push_back({{"id", entry.id},
                     {"title", entry.display_name},
                     {"needs_helpers", !entry.helpers.empty()},
                     {"activity_kind", entry.activity_kind.json_name},
                     {"input_kind", input_kind_json(entry.input_kind)},
                     {"input_extensions", input_extensions_json(entry.input_kind)},
                     {"options", options_json(entry.options)}});
  }
  const std::string text = corvanthel::Json{{"tools", tools}}.dump(2) + "\n";
  std::ifstream existing(argv[1], std::ios::binary);
  if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == text) {
    return 0;
  }
  existing.close();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "Could not write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
