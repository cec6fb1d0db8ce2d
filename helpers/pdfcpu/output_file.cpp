/*
 * Creates each output under a temporary name, lets the caller fill it, and renames it over the
 * target on commit. Removal of an uncommitted file has two routes: the destructor on normal
 * unwinding, and a signal handler that reads a path and flag shared by the whole process. Since
 * that state holds a single path, only one OutputFile should be alive at a time.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "tool_error.hpp"

namespace corvanthel::pdfcpu {
namespace {

// The one temporary file being written, readable from a signal handler.
char g_pending_path[4096];
volatile std::sig_atomic_t g_pending = 0;

void set_pending(const std::filesystem::path& path) {
  const std::string text = path.string();
  // The path is copied before the flag goes up, so the handler never acts on a half-written name.
  if (text.size() < sizeof(g_pending_path)) {
    std::memcpy(g_pending_path, text.c_str(), text.size() + 1);
    g_pending = 1;
  }
}

void clear_pending() { g_pending = 0; }

extern "C" void on_interrupt(int signal_number) {
  if (g_pending != 0) {
    ::unlink(g_pending_path);
  }
  // Restoring the default action and raising again lets the process die of the signal itself,
  // which its parent can see.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

std::string system_error_text(int error_number) { return std::strerror(error_number); }

mode_t default_file_mode() {
  // The mask can only be read by setting it, hence the second call. With mask 022 the result is
  // 0666 & ~022 = 0644, where mkstemp alone would leave 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  // For out/a.pdf this gives out/.a.pdf.tmp-XXXXXX, whose X's mkstemp overwrites in place. Staying
  // in the target's folder keeps the later rename within one directory.
  std::string pattern = (folder / ("." + target_.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    throw ToolError("cannot write '" + target_.string() + "': " + system_error_text(errno));
  }
  ::fchmod(fd, default_file_mode());
  ::close(fd);
  temp_ = pattern;
  set_pending(temp_);
}

OutputFile::~OutputFile() {
  if (!committed_) {
    ::unlink(temp_.c_str());
    clear_pending();
  }
}

void OutputFile::commit() {
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    throw ToolError("cannot write '" + target_.string() + "': " + system_error_text(errno));
  }
  // Reached only after the rename; when that throws, the destructor still removes the temporary
  // file.
  committed_ = true;
  clear_pending();
}

void install_interrupt_cleanup() {
  // SIGBUS: an input read through a map was cut short by someone else meanwhile.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGBUS}) {
    std::signal(signal_number, on_interrupt);
  }
}

void write_whole_file(const std::filesystem::path& target, const std::string& bytes) {
  OutputFile output(target);
  const int fd = ::open(output.temp_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    throw ToolError("cannot write '" + target.string() + "': " + system_error_text(errno));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // Saved first, because close may change errno.
      const int error_number = errno;
      ::close(fd);
      throw ToolError("cannot write '" + target.string() + "': " + system_error_text(error_number));
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so this must pass before the commit.
  if (::close(fd) != 0) {
    throw ToolError("cannot write '" + target.string() + "': " + system_error_text(errno));
  }
  output.commit();
}

}  // namespace corvanthel::pdfcpu
