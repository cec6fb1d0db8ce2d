// HTTPS fetches on libcurl, loaded on the first fetch: linked in, its libraries would be loaded
// and relocated at every start of the program, most of which never fetch anything.
#include "core/bootstrap/download_client.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

#include "core/runtime/helper_resolution.hpp"
#include "core/text.hpp"

namespace corvanthel::bootstrap {
namespace {

// Runs blocking HTTPS GETs through libcurl entry points looked up at run time. perform_get makes
// one transfer on its own handle and returns status, body and charset, with a failed transfer
// noted inside the value; successful then turns such a transfer, or a status outside 2xx, into an
// error. HttpClient::exchange hands out the raw answer and HttpClient::get the checked one, while
// fetch_text takes the raw one first to note whether a server answered. The download site is
// shared state behind a mutex, and clients copy its certificate file when they are built.
constexpr long kMaxRedirects = 10;

// Guards site_override(). Being a function-local static, it is constructed on first use, so it is
// ready even for a caller that runs during static initialisation.
std::mutex& site_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns a reference to the shared slot itself, so hold site_mutex() for as long as the result is
// used. An empty slot means the official site.
std::optional<DownloadSite>& site_override() {
  static std::optional<DownloadSite> site;
  return site;
}

// The few libcurl entry points used here.
struct CurlLibrary {
  // The pointers may be called only while error is empty: after a failed load some or all of them
  // are still null.
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL* handle) = nullptr;
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* handle) = nullptr;
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  std::string error;  // why it could not be loaded
};

// Function is deduced from the field passed in, so the symbol is cast to whatever type that field
// declares; the declaration must match the library's real signature.
template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// Loaded and initialised once; never unloaded.
const CurlLibrary& curl_library() {
  // The static's initialiser runs once even when several threads fetch at the same time. A failure
  // is kept as well: later fetches get the same error text without another attempt to load.
  static const CurlLibrary loaded = [] {
    CurlLibrary curl;
    // RTLD_NOW resolves the library's symbols here, so an unresolvable one fails the load instead
    // of a later transfer. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded
    // afterwards.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      // dlerror may return null, and building a std::string from null is undefined, hence the
      // fallback word.
      const char* reason = ::dlerror();
      curl.error = std::string("Could not load libcurl: ") + (reason ? reason : "not found") + ".";
      return curl;
    }
    if (!bind(library, "curl_global_init", curl.global_init) ||
        !bind(library, "curl_easy_init", curl.easy_init) ||
        !bind(library, "curl_easy_cleanup", curl.easy_cleanup) ||
        !bind(library, "curl_easy_setopt", curl.easy_setopt) ||
        !bind(library, "curl_easy_perform", curl.easy_perform) ||
        !bind(library, "curl_easy_getinfo", curl.easy_getinfo) ||
        !bind(library, "curl_easy_strerror", curl.easy_strerror)) {
      curl.error = "Could not load libcurl: an entry point is missing.";
      return curl;
    }
    // Has to come before the first easy_init. Inside the static's initialiser it cannot run twice
    // or at the same time as a transfer made through this table.
    curl.global_init(CURL_GLOBAL_DEFAULT);
    return curl;
  }();
  return loaded;
}

// libcurl calls this once for each piece of the body, so it appends. The return value must equal
// the number of bytes offered; any other count makes libcurl abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Bytes*>(user);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

// user is the settings object given as CURLOPT_XFERINFODATA, and the two unnamed arguments are the
// upload counters. Returning anything but 0 could end the transfer.
int report_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  const auto& on_progress = *static_cast<const HttpClientSettings*>(user);
  // The counters are signed, so a negative value is clamped to 0 before the cast; -1 would
  // otherwise become a huge unsigned number.
  on_progress.on_progress(received > 0 ? static_cast<std::uint64_t>(received) : 0,
                          total > 0 ? static_cast<std::uint64_t>(total) : 0);
  return 0;
}

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_library().easy_cleanup(handle); }
};

// Works on a lowered copy, so the result can be compared directly with lower-case names. For
// example, text/plain; Charset="UTF-8"; x=1 is cut after "charset=" and at the next ";", leaving
// "utf-8" in quotes, and the quotes are then removed to give utf-8.
std::string declared_charset(const char* content_type) {
  if (content_type == nullptr) {
    return {};
  }
  const std::string lowered = text::ascii_lower(content_type);
  const size_t at = lowered.find("charset=");
  if (at == std::string::npos) {
    return {};
  }
  std::string value = lowered.substr(at + 8);
  const size_t end = value.find(';');
  if (end != std::string::npos) {
    value.resize(end);
  }
  // The view points into value, so value must stay unchanged until the copy is made in the return.
  std::string_view trimmed = text::trim(value);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    trimmed = trimmed.substr(1, trimmed.size() - 2);
  }
  return std::string(trimmed);
}

// Latin-1 bytes equal their code points, so each byte from 0x80 up becomes two UTF-8 bytes. For
// 0xE9, the top two bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(const Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

// An error Result means no request was sent. A transfer that started and failed is returned as a
// value, so that callers can still see its status.
Result<HttpExchange> perform_get(const HttpClientSettings& settings, const std::string& url) {
  const CurlLibrary& library = curl_library();
  if (!library.error.empty()) {
    return make_error(library.error);
  }
  // The loaded entry points under the library's own names.
  const auto curl_easy_setopt = library.easy_setopt;
  const auto curl_easy_getinfo = library.easy_getinfo;
  std::unique_ptr<CURL, EasyHandleDeleter> handle(library.easy_init());
  if (!handle) {
    return make_error("Could not start an HTTP request.");
  }
  CURL* curl = handle.get();
  HttpExchange fetched;
  // Starts empty, so an empty buffer after the transfer means libcurl left no detailed message.
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // This limit covers the URL passed in; the next one covers the targets of redirects, which
  // libcurl checks separately.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // libcurl reads numeric options from its variable arguments as long, so the constant is a long
  // and the literals carry an L.
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Sets the lowest version accepted; newer TLS versions can still be negotiated.
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate name the host; VERIFYPEER alone checks just the chain
  // of trust.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.ca_file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file->c_str());
  }
  if (!settings.user_agent.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent.c_str());
  }
  if (settings.request_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.request_timeout.count()));
  }
  if (settings.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
  }
  // libcurl keeps the raw address of fetched.body, so fetched must not be moved before
  // easy_perform returns.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
  if (settings.on_progress) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, report_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &settings);
    // Progress calls are off by default in libcurl, so setting the callback alone would have no
    // effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode code = library.easy_perform(curl);
  // Read before the result code is checked, because a transfer can break after the status line has
  // arrived. fetch_text relies on this to tell a broken answer from none.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  if (code != CURLE_OK) {
    fetched.transfer_error = error_buffer[0] != '\0' ? std::string(error_buffer)
                                                      : std::string(library.easy_strerror(code));
    return fetched;
  }
  // The string belongs to the handle and is null when the header is missing. declared_charset
  // copies what it needs before the handle is released on return.
  const char* content_type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
  fetched.charset = declared_charset(content_type);
  return fetched;
}

// The body of a finished 2xx answer; the library's text or the status sentence otherwise.
Result<HttpExchange> successful(Result<HttpExchange> fetched, const std::string& url) {
  if (!fetched) {
    return fetched;
  }
  // Tested before the status: a body that breaks off after a 200 must become an error, not a short
  // download.
  if (fetched->transfer_error) {
    return make_error(*fetched->transfer_error);
  }
  if (fetched->status < 200 || fetched->status > 299) {
    return make_error("The download server returned HTTP " + http_status_text(fetched->status) +
                      " for " + url + ".");
  }
  return fetched;
}

Result<HttpExchange> successful_get(const HttpClientSettings& settings, const std::string& url) {
  return successful(perform_get(settings, url), url);
}

// The body decoded by the declared charset (UTF-8 when none).
std::string body_text(const HttpExchange& fetched) {
  // The charset is already lower case, so plain comparison is enough. Names other than these
  // three, unknown ones included, are read as UTF-8.
  const std::string& charset = fetched.charset;
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1") {
    return latin1_to_utf8(fetched.body);
  }
  const std::string_view raw(reinterpret_cast<const char*>(fetched.body.data()),
                             fetched.body.size());
  return text::to_valid_utf8_lossy(raw);
}

}  // namespace

// Returns a copy made under the lock, so the caller can use it freely while another thread
// replaces the site.
DownloadSite current_download_site() {
  std::lock_guard lock(site_mutex());
  if (site_override()) {
    return *site_override();
  }
  return DownloadSite{.downloads_base = runtime::official_downloads_location(), .ca_file = {}};
}

std::string downloads_base() { return current_download_site().downloads_base; }

// Passing an empty optional restores the official site. Clients built earlier keep the certificate
// file they copied.
void replace_download_site_for_tests(std::optional<DownloadSite> site) {
  std::lock_guard lock(site_mutex());
  site_override() = std::move(site);
}

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

Result<HttpExchange> HttpClient::exchange(const std::string& url) const {
  return perform_get(settings_, url);
}

Result<Bytes> HttpClient::get(const std::string& url) const {
  Result<HttpExchange> fetched = successful_get(settings_, url);
  if (!fetched) {
    return std::move(fetched).take_error();
  }
  return std::move(fetched->body);
}

// Reads the site once, so both clients trust the same roots. The manifest client sets no connect
// limit of its own; its 15 seconds for the whole request include connecting.
HelperHttpClients build_http_client() {
  const DownloadSite site = current_download_site();
  using std::chrono::seconds;
  return HelperHttpClients{
      .manifest = HttpClient({.user_agent = std::string(kUserAgent),
                              .request_timeout = seconds(15),
                              .connect_timeout = {},
                              .ca_file = site.ca_file}),
      .download = HttpClient({.user_agent = std::string(kUserAgent),
                              .request_timeout = seconds(1800),
                              .connect_timeout = seconds(15),
                              .ca_file = site.ca_file}),
  };
}

Result<std::string> HttpHelperDownloader::fetch_text(const std::string& url) {
  Result<HttpExchange> fetched = clients_.manifest.exchange(url);
  // Must be set before successful() runs, since that turns a bad status into an error and loses
  // the number. A 404 leaves this true although the fetch fails; a refused connection has status 0
  // and makes it false.
  site_answered_ = fetched.ok() && fetched->status != 0;
  fetched = successful(std::move(fetched), url);
  if (!fetched) {
    return std::move(fetched).take_error();
  }
  return body_text(*fetched);
}

// Leaves site_answered_ as the last fetch_text set it.
Result<Bytes> HttpHelperDownloader::fetch_bytes(const std::string& url) {
  return clients_.download.get(url);
}

std::string http_status_text(long status_code) {
  static const std::map<long, std::string_view> kPhrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // The number is printed even when the phrase is not in the table, so 599 gives "599 <unknown
  // status code>".
  const auto it = kPhrases.find(status_code);
  return std::to_string(status_code) + " " +
         std::string(it == kPhrases.end() ? std::string_view("<unknown status code>")
                                          : it->second);
}

}  // namespace corvanthel::bootstrap
