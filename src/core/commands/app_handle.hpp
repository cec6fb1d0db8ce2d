// What the core may ask of the window: emit an event to the page, end the application.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace corvanthel::commands {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Delivers a named event to the page; callable from any thread, delivered in call order.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // emit with the payload given as the text Json::dump writes for it. A handle that passes
  // events on as text takes it as it is; by default it is read back into a Json.
  virtual void emit_text(std::string_view event, std::string payload_text) {
    emit(event, Json::parse(payload_text));
  }
  // Asks the application to end with the given exit status.
  virtual void exit_application(int exit_code) = 0;
};

}  // namespace corvanthel::commands
