#include "pdf_input.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>

#include <string>
#include <system_error>

#include "tool_error.hpp"

namespace corvanthel::pdfcpu {
namespace {

// A read-only map of a whole file; empty when the file cannot be mapped.
struct MappedFile {
  explicit MappedFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
      void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                            MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (mapped != MAP_FAILED) {
        data = static_cast<unsigned char*>(mapped);
        size = static_cast<std::size_t>(info.st_size);
      }
    }
    ::close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data != nullptr) {
      ::munmap(data, size);
    }
  }

  unsigned char* data = nullptr;
  std::size_t size = 0;
};

// qpdf reading a mapped file. Read through the file, qpdf seeks and reads a few kilobytes at a
// time, thousands of calls for every stream it touches. The map is made before the source that
// reads it and dropped after it.
class MappedInput final : private MappedFile, public BufferInputSource {
 public:
  explicit MappedInput(const std::string& name)
      : MappedFile(name), BufferInputSource(name, new Buffer(data, size), true) {}
  bool is_mapped() const { return data != nullptr; }
};

}  // namespace

std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& path, bool quiet) {
  const std::string name = path.string();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    if (std::filesystem::exists(path, error)) {
      throw ToolError("'" + name + "' is not a file");
    }
    throw ToolError("'" + name + "' does not exist");
  }
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(quiet);
  try {
    auto mapped = std::make_shared<MappedInput>(name);
    if (mapped->is_mapped()) {
      pdf->processInputSource(mapped);
    } else {
      pdf->processFile(name.c_str());
    }
  } catch (const QPDFExc& exc) {
    if (exc.getErrorCode() == qpdf_e_password) {
      throw ToolError("'" + name + "' is encrypted and needs a password");
    }
    throw ToolError("cannot read '" + name + "': " + exc.getMessageDetail());
  } catch (const std::exception& exc) {
    throw ToolError("cannot read '" + name + "': " + exc.what());
  }
  return pdf;
}

}  // namespace corvanthel::pdfcpu
