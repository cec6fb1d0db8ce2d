// The installer download on the download client, with the status kept apart from transport
// failures.
#include "core/update/installer_fetch.hpp"

#include <chrono>

namespace corvanthel::update {
namespace {

// Downloads the installer in a single exchange and returns either its bytes or a sentence for the
// user. Failures are sorted in order: the request could not be made, the transfer broke, or the
// site answered with a status outside 200 to 299. Only a complete transfer with a success status
// yields the body.
constexpr std::chrono::hours kWholeRequest{1};

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string could_not_provide(long status) {
  return "The download site could not provide the update installer (" +
         bootstrap::http_status_text(status) + "). Try again later.";
}

}  // namespace

Result<bootstrap::Bytes> fetch_installer(
    const std::string& url,
    std::function<void(std::uint64_t received, std::uint64_t total)> on_progress) {
  const bootstrap::HttpClient client({.user_agent = std::string(bootstrap::kUserAgent),
                                      .request_timeout = kWholeRequest,
                                      .connect_timeout = {},
                                      .ca_file = bootstrap::current_download_site().ca_file,
                                      .on_progress = std::move(on_progress)});
  Result<bootstrap::HttpExchange> fetched = client.exchange(url);
  if (!fetched) {
    return make_error("Could not prepare the update download: " + fetched.error());
  }
  const long status = fetched->status;
  if (fetched->transfer_error) {
    // Status 0 means no answer arrived, hence the connection advice. A broken transfer with status
    // 404 is blamed on the site, one with 200 on the body.
    if (status == 0) {
      return make_error(
          "Could not download the update installer. Check your internet connection, then try "
          "again.");
    }
    // An answer came: a redirect we refused to follow, or a body that broke off.
    if (!is_success(status)) {
      return make_error(could_not_provide(status));
    }
    return make_error("Could not read the update installer: " + *fetched->transfer_error);
  }
  // A 404 can arrive as a complete transfer; its body would be an error page, not an installer.
  if (!is_success(status)) {
    return make_error(could_not_provide(status));
  }
  return std::move(fetched->body);
}

}  // namespace corvanthel::update
