// The one reader of declared job options.
#include "core/jobs/job_options.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/platform/file_names.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"

namespace corvanthel::jobs {

namespace {

// The option key an output folder is also sent under.
constexpr std::string_view kDestinationFolderKey = "destination_folder";

// A key present with an empty text is found; only a missing key gives none.
std::optional<std::string> find_option_text(const JobRequest& request, std::string_view key) {
  const auto found = request.options.find(std::string(key));
  if (found == request.options.end()) {
    return std::nullopt;
  }
  return found->second;
}

// The first source that holds a value wins: the key, then the alias, then the preset where the
// declaration allows it. A key sent with an empty text counts as sent, so the alias and preset are
// not tried.
std::optional<std::string> sent_option_text(const JobRequest& request,
                                            const OptionDeclaration& declaration) {
  if (declaration.source == OptionSource::preset) {
    return request.preset;
  }
  std::optional<std::string> sent = find_option_text(request, declaration.key);
  if (!sent && !declaration.alias.empty()) {
    sent = find_option_text(request, declaration.alias);
  }
  if (!sent && declaration.source == OptionSource::options_then_preset) {
    sent = request.preset;
  }
  return sent;
}

// Only the first "{}" is filled: "Unknown mode {}." with "fast" gives "Unknown mode fast.".
// Wording without a slot is returned unchanged.
std::string refusal_text(std::string_view wording, std::string_view sent) {
  const std::size_t slot = wording.find("{}");
  if (slot == std::string_view::npos) {
    return std::string(wording);
  }
  return std::string(wording.substr(0, slot)) + std::string(sent) +
         std::string(wording.substr(slot + 2));
}

bool option_text_matches(const OptionDeclaration& declaration, std::string_view allowed,
                         std::string_view sent) {
  return declaration.is_case_insensitive ? text::ascii_iequals(allowed, sent) : allowed == sent;
}

// The first match in declaration order wins, so a text listed twice reads as its earlier code.
const OptionChoice* matching_choice(const OptionDeclaration& declaration, std::string_view sent) {
  for (const OptionChoice& choice : declaration.choices) {
    if (option_text_matches(declaration, choice.text, sent)) {
      return &choice;
    }
  }
  return nullptr;
}

enum class DigitsRead { number, too_large, not_digits };

// An optional "+" and decimal digits, at most `max`.
DigitsRead read_digits(std::string_view sent, std::uint64_t max, std::uint64_t& value) {
  if (!sent.empty() && sent.front() == '+') {
    sent.remove_prefix(1);
  }
  // Catches both an empty text and a lone "+".
  if (sent.empty()) {
    return DigitsRead::not_digits;
  }
  bool is_too_large = false;
  std::uint64_t read = 0;
  // The scan goes on after the limit is passed, because a later character that is no digit must
  // still make the answer not_digits and not too_large.
  for (const char c : sent) {
    if (c < '0' || c > '9') {
      return DigitsRead::not_digits;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The limit is tested by division before the digit is added. With max 255 and 25 read so far,
    // a 5 passes because (255 - 5) / 10 is 25, and a 6 does not because (255 - 6) / 10 is 24.
    if (is_too_large || read > (max - digit) / 10) {
      is_too_large = true;
      continue;
    }
    read = read * 10 + digit;
  }
  if (is_too_large) {
    return DigitsRead::too_large;
  }
  // Written on success only, so a caller's default survives a text that cannot be read.
  value = read;
  return DigitsRead::number;
}

// When several texts share a code, the first stands for it. A code with no text, as a default or
// other_code may be, is shown as its number.
std::string choice_name(const OptionDeclaration& declaration, int code) {
  for (const OptionChoice& choice : declaration.choices) {
    if (choice.code == code) {
      return std::string(choice.text);
    }
  }
  return std::to_string(code);
}

}  // namespace

std::optional<std::filesystem::path> request_output_folder(const JobRequest& request) {
  if (request.output_dir) {
    return request.output_dir;
  }
  // An empty "destination_folder" counts as absent, so it does not become an empty path.
  if (auto folder = find_option_text(request, kDestinationFolderKey); folder && !folder->empty()) {
    return std::filesystem::path(std::move(*folder));
  }
  return std::nullopt;
}

// The returned views point into the declarations' own texts and are valid only as long as those
// are.
std::vector<std::string_view> read_option_keys(std::span<const OptionDeclaration> declared) {
  std::vector<std::string_view> keys;
  const auto add = [&keys](std::string_view key) {
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(key);
    }
  };
  for (const OptionDeclaration& declaration : declared) {
    // The folder declaration's own key is not listed, because its value comes from the request's
    // output_dir field and not from the option map.
    if (declaration.kind == OptionKind::folder) {
      add(kDestinationFolderKey);
    } else if (declaration.source != OptionSource::preset) {
      add(declaration.key);
      add(declaration.alias);
    }
  }
  return keys;
}

// An alias counts as read even when the main key was sent too and took precedence.
std::vector<std::string> unread_option_keys(const JobRequest& request,
                                            std::span<const OptionDeclaration> declared) {
  const std::vector<std::string_view> read = read_option_keys(declared);
  std::vector<std::string> unread;
  for (const auto& [key, value] : request.options) {
    if (std::find(read.begin(), read.end(), key) == read.end()) {
      unread.push_back(key);
    }
  }
  return unread;
}

// Gives one Value per declaration, in the same order. A refused value does not stop the reading:
// its refusal is stored and surfaces when check() is called. Each Value keeps a pointer to its
// declaration, so the declared span must outlive the returned JobOptions.
JobOptions read_job_options(const JobRequest& request,
                            std::span<const OptionDeclaration> declared) {
  JobOptions read;
  read.values_.reserve(declared.size());
  for (const OptionDeclaration& declaration : declared) {
    JobOptions::Value value{.declaration = &declaration};
    if (declaration.kind == OptionKind::folder) {
      value.folder = request_output_folder(request);
      if (value.folder) {
        value.sent = text::path_to_text(*value.folder);
        value.text = *value.sent;
        // The folder stays set beside its refusal, so a tool that writes there has to call
        // check(key) before using it.
        if (!platform::can_name_file(value.folder->native())) {
          value.refusal = unusable_path_text(*value.folder);
        }
      }
      read.values_.push_back(std::move(value));
      continue;
    }
    value.sent = sent_option_text(request, declaration);
    // Trimming and lowering replace value.sent itself, so matching, refusals and listing() all see
    // the changed text.
    if (value.sent && declaration.is_trimmed) {
      value.sent = std::string(text::trim(*value.sent));
    }
    if (value.sent && declaration.is_lowered) {
      value.sent = text::ascii_lower(*value.sent);
    }
    const std::optional<std::string>& sent = value.sent;
    switch (declaration.kind) {
      case OptionKind::text:
        value.text = sent ? *sent : std::string(declaration.default_text);
        // Only a sent text is checked; the declaration's default is taken as it is.
        if (sent && declaration.is_file_name_part) {
          if (auto checked = runtime::check_file_name_part(*sent); !checked) {
            value.refusal = checked.error();
          }
        }
        break;
      case OptionKind::choice:
      case OptionKind::flag:
        // Holds when nothing was sent, and also beside a refusal.
        value.code = declaration.default_code;
        if (sent) {
          const OptionChoice* choice = matching_choice(declaration, *sent);
          if (choice != nullptr) {
            // A flag ignores the code of the matching choice: a match means 1.
            value.code = declaration.kind == OptionKind::flag ? 1 : choice->code;
          } else if (!declaration.refusal.empty()) {
            value.refusal = refusal_text(declaration.refusal, *sent);
          } else {
            // A flag sent with an unlisted text is false even if its default is true: with
            // default_code 1 and the one choice "yes", sending "no" gives 0 and the text "false".
            value.code = declaration.kind == OptionKind::flag ? 0 : declaration.other_code;
          }
        }
        value.text = declaration.kind == OptionKind::flag ? (value.code != 0 ? "true" : "false")
                                                          : choice_name(declaration, value.code);
        break;
      case OptionKind::whole_number:
        value.number = declaration.default_number;
        if (sent) {
          const DigitsRead digits = read_digits(*sent, declaration.max_number, value.number);
          // A number above the limit tries its own refusal first, then the general one, then
          // other_number. With max_number 100 and neither refusal set, "250" reads as
          // other_number.
          if (digits == DigitsRead::too_large && !declaration.too_large_refusal.empty()) {
            value.refusal = refusal_text(declaration.too_large_refusal, *sent);
          } else if (digits != DigitsRead::number && !declaration.refusal.empty()) {
            value.refusal = refusal_text(declaration.refusal, *sent);
          } else if (digits != DigitsRead::number) {
            value.number = declaration.other_number;
          }
        }
        value.text = std::to_string(value.number);
        break;
      // Folders were handled before the switch; the case only completes the list of kinds.
      case OptionKind::folder:
        break;
    }
    read.values_.push_back(std::move(value));
  }
  return read;
}

// Searches in declaration order, so the first of two declarations with the same key answers.
const JobOptions::Value& JobOptions::find(std::string_view key) const {
  for (const Value& value : values_) {
    if (value.declaration->key == key) {
      return value;
    }
  }
  throw std::logic_error("option '" + std::string(key) + "' is not declared");
}

// The kind is checked because a Value has a field for each kind, and reading the wrong one would
// quietly give its initial value.
const JobOptions::Value& JobOptions::find(std::string_view key, OptionKind kind) const {
  const Value& value = find(key);
  if (value.declaration->kind != kind) {
    throw std::logic_error("option '" + std::string(key) + "' is read as another kind");
  }
  return value;
}

Result<void> JobOptions::check() const {
  for (const Value& value : values_) {
    // Folder refusals are passed over because a tool may never write to the folder.
    if (value.refusal && value.declaration->kind != OptionKind::folder) {
      return make_error(*value.refusal);
    }
  }
  return ok_result();
}

Result<void> JobOptions::check(std::string_view key) const {
  const Value& value = find(key);
  if (value.refusal) {
    return make_error(*value.refusal);
  }
  return ok_result();
}

// Works for every kind; a text that trimming left empty still counts as sent.
bool JobOptions::is_sent(std::string_view key) const { return find(key).sent.has_value(); }

const std::string& JobOptions::text(std::string_view key) const {
  return find(key, OptionKind::text).text;
}

std::optional<std::string> JobOptions::sent_text(std::string_view key) const {
  return find(key, OptionKind::text).sent;
}

int JobOptions::code(std::string_view key) const { return find(key, OptionKind::choice).code; }

bool JobOptions::flag(std::string_view key) const {
  return find(key, OptionKind::flag).code != 0;
}

std::uint64_t JobOptions::number(std::string_view key) const {
  return find(key, OptionKind::whole_number).number;
}

const std::optional<std::filesystem::path>& JobOptions::folder(std::string_view key) const {
  return find(key, OptionKind::folder).folder;
}

// A refused option is listed too, with its refused text as sent; for choices, flags and numbers
// the value is then the default.
std::vector<ReadOption> JobOptions::listing() const {
  std::vector<ReadOption> listed;
  listed.reserve(values_.size());
  for (const Value& value : values_) {
    listed.push_back(ReadOption{
        .key = std::string(value.declaration->key), .sent = value.sent, .value = value.text});
  }
  return listed;
}

}  // namespace corvanthel::jobs
