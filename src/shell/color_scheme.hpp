// The window's light or dark look follows the desktop's colour scheme: the settings portal's
// org.freedesktop.appearance color-scheme, read at start and followed on change, sets GTK's
// prefer-dark setting, from which WebKit answers the page's colour-scheme query. Without the
// portal GTK's own setting stays.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvanthel::shell {

// The portal's value: 1 prefers dark, 0 (no preference) and 2 prefer light; others mean nothing.
std::optional<bool> prefers_dark_from_color_scheme(std::uint32_t value);

// The portal's answer to Read or ReadOne: a tuple holding the value in one or more variants.
std::optional<std::uint32_t> color_scheme_from_reply(GVariant* reply);

// Where the desktop's value comes from.
class ColorSchemeSource {
 public:
  virtual ~ColorSchemeSource() = default;
  // Calls `done` once, on the main loop, with the value; none without a portal.
  virtual void read(std::function<void(std::optional<std::uint32_t>)> done) = 0;
  // Calls `changed` on the main loop with each new value while the source lives.
  virtual void watch(std::function<void(std::uint32_t)> changed) = 0;
};

class ColorSchemeFollower {
 public:
  ColorSchemeFollower(std::unique_ptr<ColorSchemeSource> source, std::function<void(bool)> set_prefer_dark);
  ColorSchemeFollower(const ColorSchemeFollower&) = delete;
  ColorSchemeFollower& operator=(const ColorSchemeFollower&) = delete;

  void start();

 private:
  void apply(std::uint32_t value);

  std::unique_ptr<ColorSchemeSource> source_;
  std::function<void(bool)> set_prefer_dark_;
};

// The freedesktop settings portal on the session bus, through GIO.
std::unique_ptr<ColorSchemeSource> make_portal_color_scheme_source();

}  // namespace corvanthel::shell
