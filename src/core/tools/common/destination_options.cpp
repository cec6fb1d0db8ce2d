// One reader of a tool's destination and one planner of where its outputs go.
#include "core/tools/common/destination_options.hpp"

#include "core/text.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

// Turns a request's destination options into one Destination and works out from it where each
// output goes. read_destination settles the mode first, rewriting new-folder mode where the tool
// treats it as another, and the member functions then branch on that settled mode.
// check_output_folder can refuse a missing folder early, wanted_path places one output, and
// output_root names the folder for the run as a whole. The tool's defaults are held by pointer and
// must outlive the Destination; most rules have a fallback for when that pointer is null.
std::string Destination::name_suffix() const {
  if (defaults == nullptr || !defaults->suffix) {
    return {};
  }
  if (defaults->suffix_use == SuffixUse::in_place_only && !is_in_place()) {
    return {};
  }
  switch (defaults->suffix_rule) {
    case SuffixRule::as_sent:
      return suffix;
    case SuffixRule::empty_is_default:
      return suffix.empty() ? std::string(*defaults->suffix) : suffix;
    case SuffixRule::blank_is_default:
      break;
  }
  // Blank rule: with default "_new", a sent "  " gives "_new" and " _a " gives "_a".
  const std::string_view trimmed = text::trim(suffix);
  return trimmed.empty() ? std::string(*defaults->suffix) : std::string(trimmed);
}

Result<fs::path> Destination::output_folder() const {
  if (folder) {
    return *folder;
  }
  return make_error(std::string(defaults != nullptr ? defaults->no_folder_text
                                                    : std::string_view(kNoOutputFolderText)));
}

Result<void> Destination::check_output_folder() const {
  if (!is_output_folder()) {
    return ok_result();
  }
  // Asks output_folder itself, so the early check and wanted_path refuse with the same words.
  if (auto chosen = output_folder(); !chosen) {
    return std::move(chosen).take_error();
  }
  return ok_result();
}

namespace {

// The folder of the first output; empty when there is none.
std::string first_output_folder(const std::vector<fs::path>& outputs) {
  // A bare file name has no parent path and also gives an empty text.
  if (outputs.empty() || !outputs.front().has_parent_path()) {
    return {};
  }
  return runtime::path_text_trimmed(outputs.front().parent_path());
}

// The input's folders below its picked folder; empty for a lone file or one straight in it.
fs::path folders_below_pick(const DestinationInput& input) {
  if (!input.from_folder) {
    return {};
  }
  std::optional<fs::path> below = relative_below(input.file, input.picked_folder);
  // When relative_below yields "a/b.txt" the result is "a"; for "b.txt", or when it yields
  // nothing, the result is empty and no subfolder is added.
  return below ? below->parent_path() : fs::path();
}

// Where a new folder goes for an input: in its picked folder, or beside a lone file.
fs::path new_folder_base(const DestinationInput& input) {
  fs::path base = input.from_folder ? input.picked_folder : input.file.parent_path();
  // A lone file given as a bare name has an empty parent, so its picked folder is used instead.
  return base.empty() ? input.picked_folder : base;
}

}  // namespace

// Joins paths without touching the disk. `file_name` is used as given, so any suffix must already
// be in it, and it must be relative, because joining an absolute path discards everything before
// it.
Result<fs::path> Destination::wanted_path(const DestinationInput& input,
                                          const fs::path& file_name) const {
  // Stands in when no defaults are set: folder trees are kept and a new folder goes into the
  // picked folder.
  static constexpr DestinationDefaults kPlain{};
  const DestinationDefaults& rules = defaults != nullptr ? *defaults : kPlain;
  switch (mode) {
    case runtime::DestinationMode::in_place_suffix:
      return parent_or_dot(input.file) / file_name;
    case runtime::DestinationMode::output_directory: {
      Result<fs::path> chosen = output_folder();
      if (!chosen) {
        return chosen;
      }
      fs::path wanted = std::move(chosen.value());
      if (rules.keeps_tree_in_folder) {
        if (fs::path below = folders_below_pick(input); !below.empty()) {
          wanted /= below;
        }
      }
      return wanted / file_name;
    }
    case runtime::DestinationMode::new_folder:
      break;
  }
  switch (rules.new_folder_use) {
    case NewFolderUse::in_picked_folder: {
      // With picked folder /in, new folder "out" and input /in/a/x.txt, an output x.txt goes to
      // /in/out/a/x.txt. The flat case below gives /in/out/x.txt, and beside_each_file gives
      // /in/a/out/x.txt.
      fs::path wanted = new_folder_base(input) / new_folder_name;
      if (fs::path below = folders_below_pick(input); !below.empty()) {
        wanted /= below;
      }
      return wanted / file_name;
    }
    case NewFolderUse::in_picked_folder_flat:
      return new_folder_base(input) / new_folder_name / file_name;
    case NewFolderUse::beside_each_file:
      return parent_or_dot(input.file) / new_folder_name / file_name;
    // read_destination has already changed the mode for the first two, so a destination it read
    // arrives here only when new folders are refused.
    case NewFolderUse::as_output_folder:
    case NewFolderUse::as_in_place:
    case NewFolderUse::refused:
      break;
  }
  return make_error(std::string(rules.new_folder_refusal.empty()
                                    ? std::string_view(kNoOutputFolderText)
                                    : rules.new_folder_refusal));
}

std::string Destination::output_root(const std::vector<fs::path>& inputs,
                                     const std::vector<fs::path>& outputs,
                                     const std::vector<fs::path>& picked_folders,
                                     const std::vector<bool>& from_folder) const {
  switch (mode) {
    case runtime::DestinationMode::in_place_suffix:
      if (defaults != nullptr && defaults->is_root_input_folder) {
        return inputs.empty() ? std::string() : runtime::path_text_trimmed(inputs[0].parent_path());
      }
      return first_output_folder(outputs);
    case runtime::DestinationMode::output_directory:
      return folder ? runtime::path_text_trimmed(*folder) : std::string();
    case runtime::DestinationMode::new_folder:
      break;
  }
  // Each input folder may get its own new folder here, so the first output's folder speaks for the
  // run.
  if (defaults != nullptr && defaults->new_folder_use == NewFolderUse::beside_each_file) {
    return first_output_folder(outputs);
  }
  if (inputs.empty()) {
    return {};
  }
  // Every input is compared with the first. picked_folders and from_folder run parallel to inputs
  // and must be at least as long, as they are indexed without a check.
  for (std::size_t i = 1; i < inputs.size(); ++i) {
    if (from_folder[i] != from_folder[0] ||
        !runtime::same_output_path(picked_folders[i], picked_folders[0])) {
      return {};
    }
  }
  const DestinationInput first{
      .file = inputs[0], .picked_folder = picked_folders[0], .from_folder = from_folder[0]};
  // Uses the same base as wanted_path, so the reported root is the folder the outputs were planned
  // into.
  return runtime::path_text_trimmed(new_folder_base(first) / new_folder_name);
}

Result<Destination> read_destination(const jobs::JobOptions& read,
                                     const DestinationDefaults& defaults) {
  Destination destination;
  destination.defaults = &defaults;
  // A tool without modes does not declare "destination_mode", so its fixed mode is taken without
  // asking the request.
  destination.mode = defaults.has_modes
                         ? read.choice<runtime::DestinationMode>("destination_mode")
                         : defaults.mode;
  // Must happen before the folder check below, so that a new-folder request read as output-folder
  // mode has its folder checked as well.
  if (destination.is_new_folder() && defaults.new_folder_use == NewFolderUse::as_output_folder) {
    destination.mode = runtime::DestinationMode::output_directory;
  }
  if (destination.is_new_folder() && defaults.new_folder_use == NewFolderUse::as_in_place) {
    destination.mode = runtime::DestinationMode::in_place_suffix;
  }
  if (defaults.suffix) {
    destination.suffix = read.text("destination_suffix");
  }
  if (defaults.new_folder_name) {
    destination.new_folder_name = read.text("new_folder_name");
  }
  destination.unique_marker = read.text("unique_substring");
  destination.is_marker_sent = read.is_sent("unique_substring");
  // Code 0 is "overwrite"; a tool without a conflict mode always gets unique names.
  destination.unique_names = !defaults.has_conflict_mode || read.code("conflict_mode") != 0;
  if (!defaults.has_modes) {
    return destination;
  }
  // Only output-folder mode depends on this option, so a failed check does not stop a job in
  // another mode.
  if (destination.is_output_folder()) {
    if (auto usable = read.check(jobs::kOutputFolderOption.key); !usable) {
      return std::move(usable).take_error();
    }
  }
  const std::optional<fs::path>& folder = read.folder(jobs::kOutputFolderOption.key);
  const std::string folder_text = folder ? runtime::path_text_trimmed(*folder) : std::string();
  // An empty or refused root folder leaves `folder` unset rather than failing here; output_folder
  // then answers with the tool's own refusal.
  if (!folder_text.empty() && !(defaults.refuses_root_folder && folder_text == "/")) {
    destination.folder = *folder;
  }
  return destination;
}

}  // namespace corvanthel::tools
