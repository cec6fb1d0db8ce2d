// A mount made for one test and always undone: a tmpfs, or a bind mount of a folder. Tests
// run as root; where the system refuses mounting, the test skips with the reason.
#pragma once

#include <filesystem>
#include <string>

namespace corvanthel::testing {

class ScopedMount {
 public:
  // A small tmpfs at the folder (created when missing), of `size` as mount(8) writes it; its
  // files may be sparse up to 2^63-1 bytes, which the test folder's own file system may refuse.
  static ScopedMount tmpfs(const std::filesystem::path& at, const std::string& size = "1m");
  // The folder `from` seen again at `at` (created when missing), on the same device.
  static ScopedMount bind(const std::filesystem::path& from, const std::filesystem::path& at);
  // The same, read-only: every write there fails with EROFS.
  static ScopedMount read_only_bind(const std::filesystem::path& from,
                                    const std::filesystem::path& at);

  ScopedMount(ScopedMount&& other) noexcept;
  ScopedMount& operator=(ScopedMount&&) = delete;
  ~ScopedMount();

  bool is_mounted() const { return refusal_.empty(); }
  // Why the mount was not made; empty once it was.
  const std::string& refusal() const { return refusal_; }

 private:
  ScopedMount(std::filesystem::path at, std::string refusal)
      : at_(std::move(at)), refusal_(std::move(refusal)) {}

  std::filesystem::path at_;
  std::string refusal_;
};

}  // namespace corvanthel::testing
