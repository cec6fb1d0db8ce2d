// Private scratch files: a folder only this user can enter, files only this user can read, and
// files in memory only, for secrets and scripts a helper reads from a file instead of its
// command line.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/platform/process.hpp"
#include "core/result.hpp"

namespace corvanthel::platform {

// A fresh folder of mode 0700 under the temp folder, removed with all it holds when the owner
// goes away. Move-only.
class PrivateTempDir {
 public:
  // `prefix` begins the folder's name; the rest is random.
  static Result<PrivateTempDir> create(std::string_view prefix);

  PrivateTempDir() = default;
  ~PrivateTempDir();
  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder now; safe to call twice.
  void remove();

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// A file that exists in memory only, holding `bytes`, sealed against change and close-on-exec:
// a secret a helper reads as "/dev/fd/N" from a descriptor it inherits
// (HelperCommand::inherited_fds). It never touches a disk and goes away with its last holder.
Result<UniqueFd> make_memory_file(std::string_view name, std::string_view bytes);

// Creates a new file of mode 0600 (never an existing one, never through a link) and writes
// the bytes; a failure leaves no file.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvanthel::platform
