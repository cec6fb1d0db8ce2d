// The failure every command reports on standard error before exiting with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace corvanthel::pdfcpu {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace corvanthel::pdfcpu
