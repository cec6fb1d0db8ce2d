// Percent-encoded text in addresses: dropped file URIs and query parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::page_host {

// "%41" -> "A"; none when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace corvanthel::page_host
