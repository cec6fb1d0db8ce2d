// Linux file names: any byte but NUL ("/" only separates the names).
#include "core/platform/file_names.hpp"

namespace corvanthel::platform {

bool can_name_file(std::string_view path_text) {
  return path_text.find('\0') == std::string_view::npos;
}

}  // namespace corvanthel::platform
