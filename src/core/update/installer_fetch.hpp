// The installer's own HTTPS GET: one hour for the whole request, the download site's trust
// settings, and failures worded for the update hand-off.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/bootstrap/download_client.hpp"
#include "core/result.hpp"

namespace corvanthel::update {

// The body of a 2xx answer (redirects followed, https only). Anything else is one of the
// hand-off's sentences: no connection, a status the site answered, or a broken body.
// `on_progress` (may be empty) hears the bytes received and the declared size (0: unknown).
Result<bootstrap::Bytes> fetch_installer(
    const std::string& url,
    std::function<void(std::uint64_t received, std::uint64_t total)> on_progress = {});

}  // namespace corvanthel::update
