// The secret a page must show on every call: the window's bridge script and the page server's
// address carry it.
#pragma once

#include <string>

namespace corvanthel::page_host {

// 64 random hex digits.
std::string make_bridge_token();

}  // namespace corvanthel::page_host
