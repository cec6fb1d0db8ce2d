// The installer download on libcurl, with the status kept apart from transport failures.
#include "core/update/installer_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corvanthel::update {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kWholeRequestMs = 3600L * 1000L;

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<bootstrap::Bytes*>(user);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

std::string could_not_provide(long status) {
  return "The download site could not provide the update installer (" +
         bootstrap::http_status_text(status) + "). Try again later.";
}

}  // namespace

Result<bootstrap::Bytes> fetch_installer(const std::string& url) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
  if (!handle) {
    return make_error("Could not prepare the update download: the HTTP client could not start.");
  }
  const bootstrap::DownloadSite site = bootstrap::current_download_site();
  const std::string user_agent(bootstrap::kUserAgent);
  CURL* curl = handle.get();
  bootstrap::Bytes body;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (site.ca_file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, site.ca_file->c_str());
  }
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kWholeRequestMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    if (status == 0) {
      return make_error(
          "Could not download the update installer. Check your internet connection, then try "
          "again.");
    }
    // An answer came: a redirect we refused to follow, or a body that broke off.
    if (status < 200 || status > 299) {
      return make_error(could_not_provide(status));
    }
    return make_error("Could not read the update installer: " +
                      (error_buffer[0] != '\0' ? std::string(error_buffer)
                                               : std::string(curl_easy_strerror(code))));
  }
  if (status < 200 || status > 299) {
    return make_error(could_not_provide(status));
  }
  return body;
}

}  // namespace corvanthel::update
