// Bridge tokens from the system's random source.
#include "page_host/bridge_token.hpp"

#include <random>
#include <string_view>

namespace corvanthel::page_host {

// Builds the token from eight 32-bit draws of std::random_device, lowest four bits first, so a
// draw of 0x1a adds "a1" and six zeros.
std::string make_bridge_token() {
  std::random_device device;
  std::string token;
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const unsigned value = device();
    for (int shift = 0; shift < 32; shift += 4) {
      token += kDigits[(value >> shift) & 0xf];
    }
  }
  return token;
}

}  // namespace corvanthel::page_host
