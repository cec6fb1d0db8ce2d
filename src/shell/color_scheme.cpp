// Following the desktop's colour scheme through the settings portal.
#include "shell/color_scheme.hpp"

#include <gio/gio.h>

#include <utility>
#include <vector>

namespace corvanthel::shell {
namespace {

// Follows the desktop's colour scheme over D-Bus and passes it on as a flag for preferring dark.
// ColorSchemeFollower subscribes to changes and then reads the current value, and both results go
// through apply, which ignores unknown values. PortalSource fetches the session bus once, queues
// the steps that arrive before it is there, and runs them in order. The calls are asynchronous and
// the state has no lock, so a source belongs to the thread whose GLib main context delivers its
// callbacks.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr int kReadTimeoutMs = 3000;

// Unwraps nested variants down to a 32-bit unsigned value.
std::optional<std::uint32_t> unwrap(GVariant* value) {
  // Taking a reference of its own lets the loop release each layer alike without using up the
  // caller's. A 1 wrapped in two variants comes out as 1; a string inside gives none.
  GVariant* current = g_variant_ref(value);
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  std::optional<std::uint32_t> out;
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) {
    out = g_variant_get_uint32(current);
  }
  g_variant_unref(current);
  return out;
}

class PortalSource final : public ColorSchemeSource {
 public:
  PortalSource() : cancellable_(g_cancellable_new()) {}
  // Cancelled calls still get their callbacks later, after this object is gone. Those see the
  // cancelled error and return before they use the source. The signal handler has no such check,
  // so it is unsubscribed here.
  ~PortalSource() override {
    g_cancellable_cancel(cancellable_);
    if (connection_ != nullptr && subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    }
    if (connection_ != nullptr) {
      g_object_unref(connection_);
    }
    g_object_unref(cancellable_);
  }

  // done receives none when there is no bus or the call fails, and is not called at all after
  // cancellation. The lambda is mutable so that done can be moved out of it.
  void read(std::function<void(std::optional<std::uint32_t>)> done) override {
    with_connection([this, done = std::move(done)](GDBusConnection* connection) mutable {
      if (connection == nullptr) {
        done(std::nullopt);
        return;
      }
      call_read(connection, "ReadOne", std::move(done), true);
    });
  }

  void watch(std::function<void(std::uint32_t)> changed) override {
    // A second watch replaces the callback but keeps the one subscription, as the step below
    // returns when subscription_ is set.
    changed_ = std::move(changed);
    with_connection([this](GDBusConnection* connection) {
      if (connection == nullptr || subscription_ != 0) {
        return;
      }
      // The namespace is matched against the signal's first argument, so changes in other
      // namespaces are filtered out before the handler.
      subscription_ = g_dbus_connection_signal_subscribe(
          connection, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
          kAppearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE, &PortalSource::on_setting_changed, this,
          nullptr);
    });
  }

 private:
  // State carried through the C callback of one call. source is a bare pointer, valid only once
  // cancellation has been ruled out.
  struct ReadCall {
    PortalSource* source;
    std::function<void(std::optional<std::uint32_t>)> done;
    bool may_fall_back;
  };

  // The session bus once, then every waiting step in order; null when there is none.
  void with_connection(std::function<void(GDBusConnection*)> step) {
    // A failed connection is remembered too: later steps get null at once and the bus is not asked
    // for again.
    if (has_connected_) {
      step(connection_);
      return;
    }
    waiting_.push_back(std::move(step));
    // Only the first waiting step requests the bus. On start, watch queues one step and makes the
    // request; read then brings the count to 2 and simply waits.
    if (waiting_.size() > 1) {
      return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &PortalSource::on_bus, this);
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer self_pointer) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    // This check has to come before self_pointer is used, since cancellation means the object has
    // been destroyed.
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;  // the source is gone
    }
    if (error != nullptr) {
      g_error_free(error);
    }
    auto* self = static_cast<PortalSource*>(self_pointer);
    self->connection_ = connection;
    self->has_connected_ = true;
    // has_connected_ is already set, so a step that asks for the connection again runs at once.
    // Moving the list out keeps the loop on a vector that nothing else changes.
    auto steps = std::move(self->waiting_);
    for (auto& step : steps) {
      step(connection);
    }
  }

  void call_read(GDBusConnection* connection, const char* method,
                 std::function<void(std::optional<std::uint32_t>)> done, bool may_fall_back) {
    // Ownership passes to on_read, which also runs when the call fails or is cancelled.
    auto* call = new ReadCall{this, std::move(done), may_fall_back};
    g_dbus_connection_call(connection, kPortalName, kPortalPath, kSettingsInterface, method,
                           g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, cancellable_,
                           &PortalSource::on_read, call);
  }

  // ReadOne is the newer method; an older portal knows only Read.
  static void on_read(GObject* connection, GAsyncResult* result, gpointer call_pointer) {
    // Frees the call record on every return path.
    std::unique_ptr<ReadCall> call(static_cast<ReadCall*>(call_pointer));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    if (error != nullptr) {
      // Both answers are taken from the error before it is freed.
      const bool is_cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      const bool is_unknown_method =
          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      g_error_free(error);
      if (is_cancelled) {
        return;
      }
      if (is_unknown_method && call->may_fall_back) {
        // The retry passes false, so one read makes at most two calls.
        call->source->call_read(G_DBUS_CONNECTION(connection), "Read", std::move(call->done), false);
        return;
      }
      call->done(std::nullopt);
      return;
    }
    const std::optional<std::uint32_t> value = color_scheme_from_reply(reply);
    g_variant_unref(reply);
    call->done(value);
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer self_pointer) {
    auto* self = static_cast<PortalSource*>(self_pointer);
    // g_variant_get requires the format to match the value's type, so other signatures are dropped
    // first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
      return;
    }
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // "&s" borrows the strings from parameters, while "v" returns a new reference that is released
    // at the end.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    // The subscription does not filter by key, so other appearance settings arrive here too.
    if (g_strcmp0(name_space, kAppearanceNamespace) == 0 && g_strcmp0(key, kColorSchemeKey) == 0 &&
        self->changed_) {
      if (const std::optional<std::uint32_t> scheme = unwrap(value)) {
        self->changed_(*scheme);
      }
    }
    g_variant_unref(value);
  }

  GCancellable* cancellable_;
  GDBusConnection* connection_ = nullptr;
  bool has_connected_ = false;
  std::vector<std::function<void(GDBusConnection*)>> waiting_;
  guint subscription_ = 0;
  std::function<void(std::uint32_t)> changed_;
};

}  // namespace

// 0 and 2 both mean not dark and 1 means dark. Any other number gives none, and apply then leaves
// the previous preference in place.
std::optional<bool> prefers_dark_from_color_scheme(std::uint32_t value) {
  switch (value) {
    case 0:
    case 2:
      return false;
    case 1:
      return true;
    default:
      return std::nullopt;
  }
}

// Expects a tuple with exactly one child and unwraps it, so the single and the doubly wrapped
// reply give the same number.
std::optional<std::uint32_t> color_scheme_from_reply(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE_TUPLE) ||
      g_variant_n_children(reply) != 1) {
    return std::nullopt;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  std::optional<std::uint32_t> out = unwrap(value);
  g_variant_unref(value);
  return out;
}

ColorSchemeFollower::ColorSchemeFollower(std::unique_ptr<ColorSchemeSource> source,
                                         std::function<void(bool)> set_prefer_dark)
    : source_(std::move(source)), set_prefer_dark_(std::move(set_prefer_dark)) {}

// Watching comes first, so a change made around the time of the read is not missed. Both callbacks
// hold this, so the follower must stay in place while its source is active.
void ColorSchemeFollower::start() {
  source_->watch([this](std::uint32_t value) { apply(value); });
  source_->read([this](std::optional<std::uint32_t> value) {
    if (value) {
      apply(*value);
    }
  });
}

void ColorSchemeFollower::apply(std::uint32_t value) {
  if (const std::optional<bool> dark = prefers_dark_from_color_scheme(value)) {
    set_prefer_dark_(*dark);
  }
}

// Creating the source causes no bus traffic; the first read or watch does.
std::unique_ptr<ColorSchemeSource> make_portal_color_scheme_source() {
  return std::make_unique<PortalSource>();
}

}  // namespace corvanthel::shell
