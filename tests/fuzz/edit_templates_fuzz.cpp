// The user's edit templates: any valid UTF-8 text gives templates the page can be sent; a text
// without a template gives the built-in ones, and a template's source is the one it names or
// "user".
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
  FUZZ_EXPECT(!templates.empty());
  const bool names_source = input.find("source") != std::string_view::npos;
  if (input.find("[[template]]") == std::string_view::npos) {
    FUZZ_EXPECT(templates.size() == app::builtin_video_templates().size());
  }
  for (const app::EditTemplate& edit_template : templates) {
    FUZZ_EXPECT(names_source || edit_template.source == "user" ||
                edit_template.source == "built_in");
    FUZZ_EXPECT(edit_template.operation_count >= 0);
  }
  FUZZ_EXPECT(!app::to_json(templates).dump().empty());
  return 0;
}
