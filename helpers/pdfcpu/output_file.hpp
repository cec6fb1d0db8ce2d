// Output files are written under a temporary name next to the target and renamed into place,
// so a failed or interrupted run never leaves a partial file under the target's name.
#pragma once

#include <filesystem>

namespace corvanthel::pdfcpu {

class OutputFile {
 public:
  // Creates the temporary file in the target's folder; throws ToolError when that is impossible.
  explicit OutputFile(std::filesystem::path target);
  ~OutputFile();  // removes the temporary file unless commit() succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }
  // Renames the temporary file over the target (without waiting for the disk: the file is a
  // step in its caller's work, and that wait cost more than the rest of a small file's pass).
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

// Removes the pending temporary file, if any, when SIGTERM, SIGINT, SIGHUP or SIGBUS arrives.
void install_interrupt_cleanup();

// Writes bytes to a new file at target (atomically, as above).
void write_whole_file(const std::filesystem::path& target, const std::string& bytes);

}  // namespace corvanthel::pdfcpu
