// The window following the desktop's colour scheme, driven through a fake portal.
#include "shell/color_scheme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanthel::shell {
namespace {

// Drives a ColorSchemeFollower with chosen values and records every setting it makes, then tests
// the reply parser and the real portal source by themselves. The fake answers read() at once, on
// the calling thread. It keeps the watch callback in a shared cell, so a test can still fire
// changes after the follower has taken ownership of the source. That cell is empty until watch()
// runs, and calling it earlier would throw std::bad_function_call.
class FakeSource final : public ColorSchemeSource {
 public:
  explicit FakeSource(std::optional<std::uint32_t> value) : value_(value) {}
  void read(std::function<void(std::optional<std::uint32_t>)> done) override { done(value_); }
  void watch(std::function<void(std::uint32_t)> changed) override { *changed_ = std::move(changed); }

  std::shared_ptr<std::function<void(std::uint32_t)>> changed_ =
      std::make_shared<std::function<void(std::uint32_t)>>();

 private:
  std::optional<std::uint32_t> value_;
};

TEST(ColorScheme, SetsPreferDarkFromTheDesktopAtStartAndOnChange) {
  struct Case {
    std::string name;
    std::optional<std::uint32_t> at_start;
    std::vector<std::uint32_t> changes;
    // One entry for each call of the setter, in order; an empty list means it was never called. In
    // the last case 7 and 9 add nothing and 1 adds true, which leaves {true}.
    std::vector<bool> expected;
  };
  const std::vector<Case> cases = {
      {.name = "dark", .at_start = 1, .changes = {}, .expected = {true}},
      {.name = "light", .at_start = 2, .changes = {}, .expected = {false}},
      {.name = "no preference is light", .at_start = 0, .changes = {}, .expected = {false}},
      {.name = "no portal leaves GTK's setting", .at_start = std::nullopt, .changes = {}, .expected = {}},
      {.name = "followed on change", .at_start = 2, .changes = {1, 2}, .expected = {false, true, false}},
      {.name = "an unknown value changes nothing", .at_start = 7, .changes = {9, 1}, .expected = {true}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    auto source = std::make_unique<FakeSource>(item.at_start);
    // The shared cell has to be copied out before the move below, which leaves source null.
    auto changed = source->changed_;
    // Declared before the follower, whose callback refers to it, so it is destroyed after the
    // follower.
    std::vector<bool> set;
    ColorSchemeFollower follower(std::move(source), [&set](bool dark) { set.push_back(dark); });
    follower.start();
    for (std::uint32_t value : item.changes) {
      (*changed)(value);
    }
    EXPECT_EQ(set, item.expected);
  }
}

TEST(ColorScheme, ReadsTheValueFromEitherPortalReply) {
  // ReadOne answers (v) holding u; the older Read answers (v) holding v holding u.
  GVariant* read_one = g_variant_ref_sink(g_variant_new("(v)", g_variant_new_uint32(1)));
  // The outer variant takes over the floating references of the inner ones, so one unref for each
  // reply frees everything.
  GVariant* read = g_variant_ref_sink(g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(2))));
  GVariant* wrong = g_variant_ref_sink(g_variant_new("(v)", g_variant_new_string("dark")));
  EXPECT_EQ(color_scheme_from_reply(read_one), std::optional<std::uint32_t>(1));
  EXPECT_EQ(color_scheme_from_reply(read), std::optional<std::uint32_t>(2));
  EXPECT_EQ(color_scheme_from_reply(wrong), std::nullopt);
  EXPECT_EQ(color_scheme_from_reply(nullptr), std::nullopt);
  g_variant_unref(read_one);
  g_variant_unref(read);
  g_variant_unref(wrong);
}

TEST(ColorScheme, ThePortalSourceAnswersNothingWithoutASessionBus) {
  const char* kept = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because g_setenv may invalidate the pointer from g_getenv. Keeping "unset" apart from
  // an empty value lets the end of the test restore either.
  const std::optional<std::string> saved = kept != nullptr ? std::optional<std::string>(kept) : std::nullopt;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanthel-test-bus", TRUE);
  {
    // The inner block destroys the source before the old bus address is put back.
    auto source = make_portal_color_scheme_source();
    bool is_done = false;
    // Starts with a value, so the empty answer expected below must have come from the callback.
    std::optional<std::uint32_t> answer = 5;
    source->watch([](std::uint32_t) {});
    source->read([&](std::optional<std::uint32_t> value) {
      is_done = true;
      answer = value;
    });
    // Sixty seconds in microseconds. The iteration below does not block, so the deadline is
    // checked on each turn, and the 1 ms sleep keeps the loop from spinning.
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!is_done && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    EXPECT_TRUE(is_done);
    EXPECT_EQ(answer, std::nullopt);
  }
  if (saved) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), TRUE);
  } else {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace corvanthel::shell
