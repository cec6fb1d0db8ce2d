// What this system allows in a path: the one check before a path text reaches a system call.
#pragma once

#include <string_view>

namespace corvanthel::platform {

// Whether `path_text` can name a file here. A text holding a character no file name can hold
// (on Linux a NUL) names none; a system call would read it cut short at that character.
bool can_name_file(std::string_view path_text);

}  // namespace corvanthel::platform
