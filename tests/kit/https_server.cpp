// The loopback HTTPS server kit.
#include "kit/https_server.hpp"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "core/bootstrap/download_client.hpp"
#include "core/text.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::testing {
namespace {

// Runs the test server program as a child process and gives tests its address, its files folder
// and its request log. The base class makes a private folder, starts the program and waits for the
// port it prints; the derived classes only choose the arguments and the URL scheme. The HTTPS kind
// takes its certificate from a set that openssl makes once per process and that later servers
// share. The download guard hands that server's address and CA to the bootstrap code, so the
// server must be built first.
struct CertificateFiles {
  std::filesystem::path folder;
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

void run_or_throw(const std::string& command_line) {
  // The parentheses make 2>&1 cover the whole && chain; without them only the last command's
  // errors would reach the exception text.
  const ShellRun run = run_shell("(" + command_line + ") 2>&1");
  if (run.exit_code != 0) {
    throw std::runtime_error("openssl failed: " + command_line + "\n" + run.output);
  }
}

// One CA and one server certificate per test process, made on first use.
const CertificateFiles& certificate_files() {
  // A static local is initialised once even when threads race for it. If the lambda throws, the
  // next call runs it again with a new folder.
  static const CertificateFiles files = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvanthel-test-ca-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    const std::filesystem::path folder = pattern;
    CertificateFiles made{folder, folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const std::string dir = "'" + folder.string() + "'";
    // -nodes leaves the CA key without a passphrase, so the signing step below can use it without
    // a prompt.
    run_or_throw("cd " + dir +
                 " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                 " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Corvanthel Test CA'"
                 " -addext basicConstraints=critical,CA:TRUE"
                 " -addext keyUsage=critical,keyCertSign,cRLSign");
    run_or_throw("cd " + dir +
                 " && printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n"
                 "extendedKeyUsage=serverAuth\\nkeyUsage=digitalSignature\\n' > server.ext"
                 " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                 " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
                 " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key"
                 " -CAcreateserial -out server.pem -days 2 -extfile server.ext");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(certificate_files().folder, ignored);
    });
    return made;
  }();
  return files;
}

}  // namespace

TestServerProcess::TestServerProcess(std::vector<std::string> args) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvanthel-https-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  folder_ = pattern;
  files_dir_ = folder_ / "files";
  log_file_ = folder_ / "requests.log";
  std::filesystem::create_directories(files_dir_);
  // An empty log exists from the start, so requests() has a file to read before the first request
  // arrives.
  write_file(log_file_, "");

  args.insert(args.end(), {"--root", files_dir_.string(), "--log", log_file_.string()});
  Result<platform::Process> started = platform::Process::spawn({
      .program = bin_dir() / "https_test_server",
      .args = std::move(args),
      .current_dir = std::nullopt,
  });
  if (!started) {
    throw std::runtime_error("could not start the test server: " + started.error());
  }
  process_ = std::move(started.value());
  platform::UniqueFd out = process_.take_stdout();
  std::string line;
  char buffer[64];
  // One read may bring only part of the line, so the pieces are joined until the newline: "431"
  // and then "27\n" give port 43127. A count of zero means the server closed its output without
  // finishing the line. Returning only after this line means the port is known to url() from the
  // start.
  while (line.find('\n') == std::string::npos) {
    Result<size_t> count = out.read_some(buffer);
    if (!count || *count == 0) {
      throw std::runtime_error("the test server ended before it listened");
    }
    line.append(buffer, *count);
  }
  port_ = std::stoi(line);
}

TestServerProcess::~TestServerProcess() {
  // The server is stopped before its folder goes, because it serves files from there and logs into
  // it.
  process_.stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TestServerProcess::put_file(const std::filesystem::path& relative,
                                 std::string_view contents) const {
  // The path must be relative: joining an absolute one would replace files_dir_ instead of
  // extending it.
  const std::filesystem::path target = files_dir_ / relative;
  std::filesystem::create_directories(target.parent_path());
  write_file(target, contents);
}

std::vector<SeenRequest> TestServerProcess::requests() const {
  std::vector<SeenRequest> seen;
  const std::string log = read_file(log_file_);
  for (const std::string_view line : text::split_lines(log)) {
    if (line.empty()) {
      continue;
    }
    // The path stands before the first tab and the user agent after it: "/files/a.ini\tprobe/1"
    // gives "/files/a.ini" and "probe/1". Without a tab the whole line is the path and the user
    // agent stays empty.
    const size_t tab = line.find('\t');
    seen.push_back({std::string(line.substr(0, tab)),
                    tab == std::string_view::npos ? std::string()
                                                  : std::string(line.substr(tab + 1))});
  }
  return seen;
}

HttpsTestServer::HttpsTestServer()
    : TestServerProcess({"--cert", certificate_files().server_cert.string(), "--key",
                         certificate_files().server_key.string()}) {}

std::string HttpsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

const std::filesystem::path& HttpsTestServer::ca_file() const {
  return certificate_files().ca_cert;
}

// No certificate is asked for here, so a test that uses only this server never runs openssl.
PlainHttpTestServer::PlainHttpTestServer(long slow_bytes_per_second)
    : TestServerProcess({"--plain", "--slow-rate", std::to_string(slow_bytes_per_second)}) {}

std::string PlainHttpTestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

ScopedDownloadSite::ScopedDownloadSite(const HttpsTestServer& server) {
  bootstrap::replace_download_site_for_tests(bootstrap::DownloadSite{
      .downloads_base = server.url("/files"),
      .ca_file = server.ca_file(),
  });
}

// Hands over an empty value rather than the site set before, so guards do not nest: the end of an
// inner one does not bring back the outer one's site.
ScopedDownloadSite::~ScopedDownloadSite() { bootstrap::replace_download_site_for_tests({}); }

}  // namespace corvanthel::testing
