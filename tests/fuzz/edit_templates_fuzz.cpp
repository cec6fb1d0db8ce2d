// The user's edit templates: any valid UTF-8 text gives templates the page can be sent.
#include "core/app/edit_templates.hpp"
#include "core/text.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  // The reader sees only files that passed the UTF-8 check.
  if (!text::is_valid_utf8(input)) {
    return 0;
  }
  const std::vector<app::EditTemplate> templates = app::parse_edit_templates(input, "video");
  for (const app::EditTemplate& edit_template : templates) {
    FUZZ_EXPECT(edit_template.source == "user");
    FUZZ_EXPECT(edit_template.operation_count >= 0);
  }
  FUZZ_EXPECT(!app::to_json(templates).dump().empty());
  return 0;
}
