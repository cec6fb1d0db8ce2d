// Preferences: what the reader makes of a file is written back and read back unchanged, and a
// name the save check lets through reads back as it was saved.
#include <string>

#include "core/app/preferences.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const app::PreferencesMap read = app::parse_preferences_text(input);
  FUZZ_EXPECT(app::parse_preferences_text(app::preferences_file_text(read)) == read);

  // The first line as a name to save.
  const std::string name(input.substr(0, input.find('\n')));
  if (app::check_preference_name(name).ok() && name.find('\r') == std::string::npos) {
    const app::PreferencesMap saved{{name, "value"}};
    const app::PreferencesMap back = app::parse_preferences_text(app::preferences_file_text(saved));
    FUZZ_EXPECT(back.size() == 1 && back.begin()->first == name);
  }
  return 0;
}
