// Reading /proc/self/mountinfo: "ID PARENT MAJ:MIN ROOT MOUNT OPTIONS [TAGS...] - TYPE SOURCE
// SUPER".
#include <mutex>

#include "core/platform/files.hpp"
#include "core/platform/mounts.hpp"

namespace corvanthel::platform {
namespace {

// Lists mounts either from a replacement provider or by parsing the kernel's text.
// mounted_file_systems asks the provider when one is set; otherwise it reads the file whole and
// hands the text to parse_mountinfo, which splits lines into fields and decodes the ones it keeps.
// This mutex guards the provider, the only state shared between calls.
std::mutex provider_mutex;
MountListProvider provider;

// Undoes the kernel's octal escapes of space, tab, newline and backslash.
std::string unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash; otherwise it is copied as it stands. The first
    // digit stops at 3 so the value fits a byte. "\040" gives 0*64 + 4*8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits[0] >= '0' && digits[0] <= '3' && digits[1] >= '0' && digits[1] <= '7' &&
          digits[2] >= '0' && digits[2] <= '7') {
        out.push_back(
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = line.find(' ', start);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    // Spaces in a row yield no empty field, which would shift the positions the parser counts on.
    if (stop > start) {
      fields.push_back(line.substr(start, stop - start));
    }
    start = stop + 1;
  }
  return fields;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::vector<std::string_view> fields = fields_of(text.substr(start, end - start));
    start = end + 1;
    // Six fixed fields take indexes 0 to 5 and the number of tags varies, so the "-" is searched
    // from 6. In "36 35 8:1 / /mnt rw - ext4 /dev/sda1 rw" it is at 6, the type at 7 and the
    // source at 8.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") {
      ++separator;
    }
    // Also catches a line without "-", where separator has run to the end. Passing it means at
    // least nine fields, so index 4 below exists.
    if (separator + 2 >= fields.size()) {
      continue;
    }
    mounts.push_back(MountEntry{.mount_point = unescaped(fields[4]),
                                .file_system_type = unescaped(fields[separator + 1]),
                                .source = unescaped(fields[separator + 2])});
  }
  return mounts;
}

std::vector<MountEntry> mounted_file_systems() {
  {
    // The provider runs while the lock is held, so it must not call mounted_file_systems or
    // set_mount_list_provider itself. The lock is released before the real file is read.
    const std::lock_guard lock(provider_mutex);
    if (provider) {
      return provider();
    }
  }
  const FileRead read = read_whole_file("/proc/self/mountinfo");
  return read.contents ? parse_mountinfo(*read.contents) : std::vector<MountEntry>{};
}

void set_mount_list_provider(MountListProvider replacement) {
  const std::lock_guard lock(provider_mutex);
  provider = std::move(replacement);
}

}  // namespace corvanthel::platform
