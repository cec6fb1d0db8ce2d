// Linux stat records in this layer's terms; shared by the Linux sources of platform/ only.
#pragma once

#include <sys/stat.h>

#include "core/platform/file_status.hpp"

namespace corvanthel::platform {

FileKind kind_of_mode(unsigned mode);
FileStatus status_from_stat(const struct stat& info);

}  // namespace corvanthel::platform
