// The installer's own HTTPS GET: one hour for the whole request, the download site's trust
// settings, and failures worded for the update hand-off.
#pragma once

#include <string>

#include "core/bootstrap/download_client.hpp"
#include "core/result.hpp"

namespace corvanthel::update {

// The body of a 2xx answer (redirects followed, https only). Anything else is one of the
// hand-off's sentences: no connection, a status the site answered, or a broken body.
Result<bootstrap::Bytes> fetch_installer(const std::string& url);

}  // namespace corvanthel::update
