// Preferences file reading, writing and the two commands.
#include "core/app/preferences.hpp"

#include <mutex>

#include "core/platform/files.hpp"
#include "core/state/app_data.hpp"
#include "core/text.hpp"

namespace corvanthel::app {
namespace {

// Keeps the settings as sorted key=value lines under a header in one file of the data folder. A
// load parses that file, or writes and returns the defaults when there is none. A save checks
// every name and value first, then reads the file again, lays the new values over the old ones and
// writes the whole text back. Both take the process mutex before the file's lock, and the shared
// reading step expects them to be held already.
constexpr const char* kHeader = "# Corvanthel preferences (v1)";
constexpr const char* kOrderingKey = "default_file_ordering";
constexpr const char* kOrderingDefault = "filename_asc";

// One read-merge-write at a time in the process (and, through the file's lock, across
// processes), so overlapping saves never lose each other's keys.
std::mutex& preferences_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Either character alone counts, because a break inside a name or value would split its entry over
// two lines of the file.
bool has_line_break(std::string_view text) {
  return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

// The caller must hold the preferences mutex. It is not taken here, since a std::mutex must not be
// locked twice by the same thread.
Result<PreferencesMap> load_locked(const std::filesystem::path& folder) {
  platform::FileRead read =
      platform::read_whole_file(folder / kPreferencesFile, {.max_bytes = kMaxPreferencesBytes});
  if (read.contents) {
    if (!text::is_valid_utf8(*read.contents)) {
      return make_error(text::kInvalidUtf8Text);
    }
    return parse_preferences_text(*read.contents);
  }
  // Defaults are written only when the file is missing. After any other failure they would
  // overwrite settings that are still on the disk.
  if (!read.is_not_found) {
    return make_error(state::read_failure_text("preferences", folder / kPreferencesFile, read));
  }
  PreferencesMap defaults = default_preferences();
  if (auto written = write_preferences(folder, defaults); !written) {
    return std::move(written).take_error();
  }
  return defaults;
}

}  // namespace

PreferencesMap parse_preferences_text(std::string_view contents) {
  return text::parse_key_value_text(contents);
}

PreferencesMap default_preferences() { return {{kOrderingKey, kOrderingDefault}}; }

// The map is sorted, so equal settings give the same text. Nothing is escaped, so names and values
// must have passed the checks in save_preferences to read back correctly.
std::string preferences_file_text(const PreferencesMap& values) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [key, value] : values) {
    out += key + "=" + value + "\n";
  }
  return out;
}

// Takes no lock and checks neither names nor size; that is left to the caller.
Result<void> write_preferences(const std::filesystem::path& folder, const PreferencesMap& values) {
  return state::write_file_creating_parents(folder, kPreferencesFile,
                                            preferences_file_text(values));
}

Result<PreferencesMap> load_preferences(const std::filesystem::path& folder) {
  std::lock_guard lock(preferences_mutex());
  // Held for the default file a first read writes; a folder that takes no lock file takes no
  // write either, and the file there is read all the same.
  const auto file_lock = state::lock_state_file(folder, kPreferencesFile);
  return load_locked(folder);
}

Json to_json(const PreferencesSnapshot& snapshot) {
  Json out = Json::object();
  out["default_file_ordering"] = snapshot.default_file_ordering;
  // The map's keys are unique already: appended without the ordered object's search per key.
  Json::object_t values;
  values.reserve(snapshot.values.size());
  for (const auto& [key, value] : snapshot.values) {
    values.Container::emplace_back(key, value);
  }
  out["values"] = Json(std::move(values));
  return out;
}

Result<PreferencesSnapshot> get_preferences() {
  auto loaded = load_preferences(state::app_data_dir());
  if (!loaded) {
    return std::move(loaded).take_error();
  }
  PreferencesSnapshot snapshot;
  const auto it = loaded->find(kOrderingKey);
  // The fallback fills only this field. When the file lacks the key, the map below still lacks it
  // too.
  snapshot.default_file_ordering = it != loaded->end() ? it->second : kOrderingDefault;
  // The map is moved out last, since the lookup above reads from it.
  snapshot.values = std::move(loaded.value());
  return snapshot;
}

Result<void> check_preference_name(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  // Each test guards against a change on reading: " a" would lose its space, "a=b" would become
  // the name "a" with the value "b", and a leading "#" or ";" would make the line a comment. The
  // emptiness test must come before front(), which needs at least one character.
  const bool reads_back = trimmed.size() == name.size() &&
                          name.find('=') == std::string_view::npos &&
                          (name.empty() || (name.front() != '#' && name.front() != ';'));
  if (!reads_back) {
    return make_error("Preference names must read back unchanged: '" +
                      text::to_valid_utf8_lossy(name) + "' cannot be saved.");
  }
  return ok_result();
}

Result<void> save_preferences(const PreferencesMap& values) {
  // All entries are checked before any lock is taken or file touched, so one bad entry refuses the
  // whole save.
  for (const auto& [key, value] : values) {
    if (has_line_break(key) || has_line_break(value)) {
      return make_error("Preference names and values cannot contain line breaks.");
    }
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      return make_error("Preference names and values cannot contain NUL characters.");
    }
    if (auto checked = check_preference_name(key); !checked) {
      return checked;
    }
  }
  std::lock_guard lock(preferences_mutex());
  // Another instance of the program saves into the same file: it is re-read under its lock.
  auto file_lock = state::lock_state_file(state::app_data_dir(), kPreferencesFile);
  // A load carries on without the lock, but a save must not: it could overwrite keys that another
  // process has just written.
  if (!file_lock) {
    return std::move(file_lock).take_error();
  }
  // Calls the reading step directly, because load_preferences would lock the mutex already held
  // here.
  auto loaded = load_locked(state::app_data_dir());
  if (!loaded) {
    return std::move(loaded).take_error();
  }
  PreferencesMap merged = std::move(loaded.value());
  // Given keys replace stored ones and the others stay: a=1, b=2 saved with b=3, c=4 becomes a=1,
  // b=3, c=4. A save therefore cannot remove a key.
  for (const auto& [key, value] : values) {
    merged[key] = value;
  }
  std::string contents = preferences_file_text(merged);
  // Measures the full text with its header, using the same limit as the reader, so a file written
  // here can be read again. Exactly 4194304 bytes still pass.
  if (contents.size() > kMaxPreferencesBytes) {
    return make_error(kPreferencesTooLargeText);
  }
  return state::write_file_creating_parents(state::app_data_dir(), kPreferencesFile, contents);
}

Result<Json> get_preferences_command(const commands::CommandContext&,
                                     const commands::CommandArgs&) {
  auto snapshot = get_preferences();
  if (!snapshot) {
    return std::move(snapshot).take_error();
  }
  return to_json(*snapshot);
}

Result<Json> save_preferences_command(const commands::CommandContext&,
                                      const commands::CommandArgs& args) {
  auto values = args.text_map("values");
  if (!values) {
    return std::move(values).take_error();
  }
  if (auto saved = save_preferences(*values); !saved) {
    return std::move(saved).take_error();
  }
  // Success has nothing to report, so the answer is a JSON null.
  return Json(nullptr);
}

}  // namespace corvanthel::app
