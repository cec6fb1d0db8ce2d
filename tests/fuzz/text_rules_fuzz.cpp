// Text rules: the lossy form is valid UTF-8 and leaves valid text alone, trimming is stable,
// and the key=value reader gives only trimmed names without "=".
#include "core/text.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const std::string lossy = text::to_valid_utf8_lossy(input);
  FUZZ_EXPECT(text::is_valid_utf8(lossy));
  FUZZ_EXPECT(!text::is_valid_utf8(input) || lossy == input);

  const std::string_view trimmed = text::trim(input);
  FUZZ_EXPECT(text::trim(trimmed) == trimmed);
  FUZZ_EXPECT(trimmed.empty() || (trimmed.data() >= input.data() &&
                                  trimmed.data() + trimmed.size() <= input.data() + input.size()));

  for (std::string_view line : text::split_lines(input)) {
    FUZZ_EXPECT(line.find('\n') == std::string_view::npos);
  }
  for (const auto& [key, value] : text::parse_key_value_text(input)) {
    FUZZ_EXPECT(key.find('=') == std::string::npos);
    FUZZ_EXPECT(text::trim(key) == key && text::trim(value) == value);
    FUZZ_EXPECT(key.empty() || (key.front() != '#' && key.front() != ';'));
  }
  return 0;
}
