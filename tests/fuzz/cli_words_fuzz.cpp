// Command-line words (split at NUL bytes): plain words stay inputs in order, name=value words
// become trimmed options, and only mode=cli turns the mode on.
#include <algorithm>
#include <vector>

#include "core/app/cli_mode.hpp"
#include "core/text.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  std::vector<std::string> words;
  std::vector<std::string> plain;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    words.emplace_back(input.substr(start, end - start));
    if (words.back().find('=') == std::string::npos) {
      plain.push_back(words.back());
    }
    start = end + 1;
  }
  const app::CliWords parsed = app::parse_cli_words(words);
  FUZZ_EXPECT(parsed.inputs == plain);
  for (const auto& [name, value] : parsed.options) {
    FUZZ_EXPECT(text::trim(name) == name && text::trim(value) == value);
  }
  const auto mode = parsed.options.find("mode");
  FUZZ_EXPECT(parsed.cli == (mode != parsed.options.end() && mode->second == "cli"));
  return 0;
}
