/*
 * Asks NetworkManager over the system bus for its Connectivity property in one blocking call. A
 * missing bus, an absent or slow service, or an unexpected reply gives nothing.
 */
#include "platform/NetworkManager.h"

#include <gio/gio.h>

namespace qn {

std::optional<Connectivity> networkManagerConnectivity() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  constexpr int kTimeoutMs = 1000;
  // NO_AUTO_START leaves a stopped NetworkManager stopped, and the expected reply type makes any
  // other shape an error.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.NetworkManager", "Connectivity"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<Connectivity> state;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    guint32 n = g_variant_get_uint32(value);
    // Numbers past Full give nothing rather than an enum value outside the known states.
    if (n <= static_cast<guint32>(Connectivity::Full)) state = static_cast<Connectivity>(n);
  }
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return state;
}

}  // namespace qn
