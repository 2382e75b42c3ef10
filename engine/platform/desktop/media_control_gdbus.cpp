// The real media control service: MPRIS 2 on the session bus through GDBus (GIO).
//
// The object and the bus name are registered from the UI thread without a thread-default
// context, so GDBus dispatches every method call and property access in the default GLib
// context, which the window service iterates between the engine's messages: the handlers run on
// the UI thread. Commands are queued and announced to the main window; property reads answer
// from the last published state.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "engine/platform/media_control.h"
#include "engine/platform/media_control_fields.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/window.h"

namespace {

// Both interfaces are registered on this one path, and the signals go out from it too. MPRIS fixes
// the path, so clients look for the player nowhere else.
const char* const OBJECT_PATH = "/org/mpris/MediaPlayer2";
const char* const ROOT_INTERFACE = "org.mpris.MediaPlayer2";
const char* const PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";
// Stands in for mpris:trackid when there is no track, or when the track's id is not a valid object
// path.
const char* const NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// GDBus checks incoming calls against this description before the handlers run: unknown members,
// wrong argument types and writes to read-only properties are refused there, so the handlers don't
// test for them. The order of the two interfaces matters, since Open registers them by index. A
// property added here also needs a branch in OnGetProperty, or it falls through to that function's
// catch-all answers.
const char* const INTROSPECTION =
    "<node>"
    " <interface name='org.mpris.MediaPlayer2'>"
    "  <method name='Raise'/>"
    "  <method name='Quit'/>"
    "  <property name='CanQuit' type='b' access='read'/>"
    "  <property name='CanRaise' type='b' access='read'/>"
    "  <property name='Fullscreen' type='b' access='read'/>"
    "  <property name='CanSetFullscreen' type='b' access='read'/>"
    "  <property name='HasTrackList' type='b' access='read'/>"
    "  <property name='Identity' type='s' access='read'/>"
    "  <property name='DesktopEntry' type='s' access='read'/>"
    "  <property name='SupportedUriSchemes' type='as' access='read'/>"
    "  <property name='SupportedMimeTypes' type='as' access='read'/>"
    " </interface>"
    " <interface name='org.mpris.MediaPlayer2.Player'>"
    "  <method name='Next'/>"
    "  <method name='Previous'/>"
    "  <method name='Pause'/>"
    "  <method name='PlayPause'/>"
    "  <method name='Stop'/>"
    "  <method name='Play'/>"
    "  <method name='Seek'><arg direction='in' name='Offset' type='x'/></method>"
    "  <method name='SetPosition'>"
    "   <arg direction='in' name='TrackId' type='o'/>"
    "   <arg direction='in' name='Position' type='x'/>"
    "  </method>"
    "  <method name='OpenUri'><arg direction='in' name='Uri' type='s'/></method>"
    "  <signal name='Seeked'><arg name='Position' type='x'/></signal>"
    "  <property name='PlaybackStatus' type='s' access='read'/>"
    "  <property name='LoopStatus' type='s' access='readwrite'/>"
    "  <property name='Rate' type='d' access='readwrite'/>"
    "  <property name='Shuffle' type='b' access='readwrite'/>"
    "  <property name='Metadata' type='a{sv}' access='read'/>"
    "  <property name='Volume' type='d' access='readwrite'/>"
    "  <property name='Position' type='x' access='read'/>"
    "  <property name='MinimumRate' type='d' access='read'/>"
    "  <property name='MaximumRate' type='d' access='read'/>"
    "  <property name='CanGoNext' type='b' access='read'/>"
    "  <property name='CanGoPrevious' type='b' access='read'/>"
    "  <property name='CanPlay' type='b' access='read'/>"
    "  <property name='CanPause' type='b' access='read'/>"
    "  <property name='CanSeek' type='b' access='read'/>"
    "  <property name='CanControl' type='b' access='read'/>"
    " </interface>"
    "</node>";

// Everything the service holds between Open and Close. A non-null connection is the test for being
// open, and Close puts the whole struct back to its initial values.
struct GdbusMediaControl {
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint objects[2] = {0, 0};
  guint owner = 0;           // the player's name
  guint instance_owner = 0;  // the name of its process, when another player holds the first
  std::string name, identity, desktop_entry;
  MediaControlState state = {};
  // False until the first Publish after Open, which stores its state without sending a signal.
  bool published = false;
  std::deque<MediaCommand> commands;
};
GdbusMediaControl mc;

// Adds a command to the back of the queue, then posts the message, so the command is already there
// when the message is handled. The message itself carries only zeros; the details are fetched with
// NextCommand. Text longer than the command's buffer is cut to fit, and null text becomes empty.
void Queue(int kind, double value = 0, int64_t offset_us = 0, const char* text = "") {
  MediaCommand c = {};
  c.kind = kind;
  c.value = value;
  c.offset_us = offset_us;
  snprintf(c.text, sizeof c.text, "%s", text ? text : "");
  mc.commands.push_back(c);
  window_driver->PostMessage(nullptr, WM_MEDIA_CONTROL, 0, 0);
}

GVariant* Metadata(const MediaControlState& s) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // Building an object path variant needs a valid path, so the id is checked first. An id such as
  // "song1", without a leading slash, is published as NO_TRACK, yet the title, URL and length
  // below still go out because the id is not empty.
  const char* id = s.track_id[0] && g_variant_is_object_path(s.track_id) ? s.track_id : NO_TRACK;
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(id));
  if (s.track_id[0]) {
    std::string title = TextToUtf8(s.title);
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(title.c_str()));
    // D-Bus strings must be UTF-8; a URL that is not is left out rather than sent.
    if (s.url[0] && g_utf8_validate(s.url, -1, nullptr))
      g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string(s.url));
    // A negative length leaves the entry out; a length of 0 is still published.
    if (s.length_us >= 0)
      g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(s.length_us));
  }
  return g_variant_builder_end(&b);
}

GVariant* Strings(std::initializer_list<const char*> items) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const char* item : items) g_variant_builder_add(&b, "s", item);
  return g_variant_builder_end(&b);
}

// The value of a Player property that is published as a field.
GVariant* FieldValue(int field, const MediaControlState& s) {
  // Each case makes a new floating variant, which the caller hands on to GLib: to the reply of a
  // property read, or to the dictionary Publish builds. Both callers stay below MEDIA_FIELD_COUNT.
  switch (field) {
    case MEDIA_FIELD_PLAYBACK: return g_variant_new_string(MediaPlaybackName(s.playback));
    case MEDIA_FIELD_METADATA: return Metadata(s);
    case MEDIA_FIELD_VOLUME: return g_variant_new_double(s.volume);
    case MEDIA_FIELD_SHUFFLE: return g_variant_new_boolean(s.shuffle != 0);
    case MEDIA_FIELD_LOOP: return g_variant_new_string(MediaLoopName(s.loop));
    case MEDIA_FIELD_CAN_GO_NEXT: return g_variant_new_boolean(s.can_go_next != 0);
    case MEDIA_FIELD_CAN_GO_PREVIOUS: return g_variant_new_boolean(s.can_go_previous != 0);
    case MEDIA_FIELD_CAN_PLAY: return g_variant_new_boolean(s.can_play != 0);
    case MEDIA_FIELD_CAN_PAUSE: return g_variant_new_boolean(s.can_pause != 0);
    case MEDIA_FIELD_CAN_SEEK: return g_variant_new_boolean(s.can_seek != 0);
    default: return nullptr;
  }
}

// Turns a method call into a queued command and replies at once. The reply therefore says only
// that the call was received, not that the engine has acted on it.
void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
              const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
              gpointer) {
  if (!strcmp(interface, ROOT_INTERFACE)) {
    if (!strcmp(method, "Raise")) Queue(MEDIA_CMD_RAISE);
    else if (!strcmp(method, "Quit")) Queue(MEDIA_CMD_QUIT);
  } else if (!strcmp(method, "Play")) {
    Queue(MEDIA_CMD_PLAY);
  } else if (!strcmp(method, "Pause")) {
    Queue(MEDIA_CMD_PAUSE);
  } else if (!strcmp(method, "PlayPause")) {
    Queue(MEDIA_CMD_PLAY_PAUSE);
  } else if (!strcmp(method, "Stop")) {
    Queue(MEDIA_CMD_STOP);
  } else if (!strcmp(method, "Next")) {
    Queue(MEDIA_CMD_NEXT);
  } else if (!strcmp(method, "Previous")) {
    Queue(MEDIA_CMD_PREVIOUS);
  } else if (!strcmp(method, "Seek")) {
    // The offset is relative and signed: -5000000 microseconds asks for five seconds back.
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    Queue(MEDIA_CMD_SEEK, 0, offset);
  } else if (!strcmp(method, "SetPosition")) {
    const gchar* track = nullptr;
    gint64 position = 0;
    // With & the track string is borrowed from the parameters, not copied. Queue copies it into
    // the command before the reply below gives up the invocation that keeps the parameters alive.
    g_variant_get(parameters, "(&ox)", &track, &position);
    Queue(MEDIA_CMD_SET_POSITION, 0, position, track);
  } else if (!strcmp(method, "OpenUri")) {
    const gchar* uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    Queue(MEDIA_CMD_OPEN_URI, 0, 0, uri);
  }
  // Every branch ends here, so each call gets exactly one reply. Null stands for the empty result
  // that all these methods declare.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                        const gchar* property, GError**, gpointer) {
  const MediaControlState& s = mc.state;
  if (!strcmp(interface, ROOT_INTERFACE)) {
    if (!strcmp(property, "CanQuit") || !strcmp(property, "CanRaise")) return g_variant_new_boolean(TRUE);
    if (!strcmp(property, "Identity")) return g_variant_new_string(mc.identity.c_str());
    if (!strcmp(property, "DesktopEntry")) return g_variant_new_string(mc.desktop_entry.c_str());
    if (!strcmp(property, "SupportedUriSchemes")) return Strings({"file"});
    if (!strcmp(property, "SupportedMimeTypes")) return Strings({"audio/midi", "audio/x-midi"});
    return g_variant_new_boolean(FALSE);  // Fullscreen, CanSetFullscreen, HasTrackList
  }
  // The same names and values serve property reads and the PropertiesChanged signal, so the two
  // cannot disagree about a field.
  for (int f = 0; f < MEDIA_FIELD_COUNT; f++)
    if (!strcmp(property, MediaFieldName(f))) return FieldValue(f, s);
  // The position as of the last Publish, not advanced by the time since. It is not one of the
  // published fields, so its changes are not part of PropertiesChanged.
  if (!strcmp(property, "Position")) return g_variant_new_int64(s.position_us);
  if (!strcmp(property, "CanControl")) return g_variant_new_boolean(TRUE);
  return g_variant_new_double(1.0);  // Rate, MinimumRate, MaximumRate
}

// A write only queues a request and leaves mc.state alone: a client that reads the property back
// sees the old value until the engine publishes a new state.
gboolean OnSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* property, GVariant* value, GError** error, gpointer) {
  if (!strcmp(property, "Volume")) {
    Queue(MEDIA_CMD_VOLUME, g_variant_get_double(value));
  } else if (!strcmp(property, "Shuffle")) {
    Queue(MEDIA_CMD_SHUFFLE, g_variant_get_boolean(value) ? 1 : 0);
  } else if (!strcmp(property, "LoopStatus")) {
    int loop = MediaLoopFromName(g_variant_get_string(value, nullptr));
    // GDBus needs the error set whenever FALSE is returned; it becomes the reply to the client.
    if (loop < 0) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such loop status");
      return FALSE;
    }
    Queue(MEDIA_CMD_LOOP, loop);
  }
  // Rate stays 1.0: the player has no other speed.
  return TRUE;
}

// One table serves both interfaces; OnMethod and OnGetProperty tell them apart by the interface
// argument.
const GDBusInterfaceVTable vtable = {OnMethod, OnGetProperty, OnSetProperty, {}};

// Another player holds the name: this one takes the name of its own process, as media
// players running side by side do.
void OnNameLost(GDBusConnection* connection, const gchar* name, gpointer) {
  // GLib passes a null connection when the bus connection itself is gone, and then no other name
  // can be taken. The last test keeps a second loss from claiming the instance name twice.
  if (!connection || !mc.connection || mc.instance_owner) return;
  // For process 4321 the suffix is ".instance4321". The word is needed before the number because a
  // part of a bus name may not begin with a digit.
  std::string instance = std::string(name) + ".instance" + std::to_string((long)getpid());
  mc.instance_owner = g_bus_own_name_on_connection(mc.connection, instance.c_str(),
                                          G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr,
                                          nullptr, nullptr);
}

// Returns 0 when there is no session bus, leaving the service closed. When already open it returns
// 1 and keeps the names of the first call.
int Open(const char* name, const char* identity, const char* desktop_entry) {
  if (mc.connection) return 1;
  GError* error = nullptr;
  mc.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (!mc.connection) return 0;
  mc.node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  mc.name = std::string("org.mpris.MediaPlayer2.") + name;
  mc.identity = identity;
  mc.desktop_entry = desktop_entry;
  // The objects are registered before the name is requested, so a client that sees the name appear
  // finds them in place. Index 0 is the root interface and 1 the player, as in the XML.
  for (int i = 0; i < 2; i++)
    mc.objects[i] = g_dbus_connection_register_object(mc.connection, OBJECT_PATH,
                                                      mc.node->interfaces[i], &vtable, nullptr,
                                                      nullptr, nullptr);
  // Without queueing, a name already taken is reported to OnNameLost instead of being waited for.
  // That call comes later from the GLib context, not from inside this one.
  mc.owner = g_bus_own_name_on_connection(mc.connection, mc.name.c_str(),
                                          G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, OnNameLost,
                                          nullptr, nullptr);
  mc.published = false;
  return 1;
}

void Publish(const MediaControlState* state) {
  if (!mc.connection) return;
  // The comparison needs the old state, so it comes before mc.state is overwritten.
  unsigned changed = mc.published ? MediaStateChanges(mc.state, *state) : MEDIA_FIELD_ALL;
  mc.state = *state;
  bool first = !mc.published;
  mc.published = true;
  if (!changed || first) return;  // the first state is what a reader finds; nothing changed
  static const gchar* const kNone[] = {nullptr};  // no invalidated properties
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // Bit f of the mask stands for field f: a mask of 5 sends fields 0 and 2 and no others.
  for (int f = 0; f < MEDIA_FIELD_COUNT; f++)
    if (changed & (1u << f)) g_variant_builder_add(&b, "{sv}", MediaFieldName(f), FieldValue(f, mc.state));
  // The null destination broadcasts the signal. g_variant_new consumes the builder, so it needs no
  // clearing afterwards.
  g_dbus_connection_emit_signal(mc.connection, nullptr, OBJECT_PATH,
                                "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}^as)", PLAYER_INTERFACE, &b, kNone), nullptr);
}

// Announces a jump that clients could not work out from normal playback. The stored state is not
// touched, so a read of Position answers with the new place only after the next Publish.
void Seeked(int64_t position_us) {
  if (!mc.connection) return;
  g_dbus_connection_emit_signal(mc.connection, nullptr, OBJECT_PATH, PLAYER_INTERFACE, "Seeked",
                                g_variant_new("(x)", (gint64)position_us), nullptr);
}

// Hands out the oldest command first. On an empty queue it returns 0 and leaves *command as it
// was.
int NextCommand(MediaCommand* command) {
  if (mc.commands.empty()) return 0;
  *command = mc.commands.front();
  mc.commands.pop_front();
  return 1;
}

void Close() {
  if (!mc.connection) return;
  // The player's name is given back unless another player held it (GLib has nothing to give
  // back then and would say so).
  if (mc.instance_owner) g_bus_unown_name(mc.instance_owner);
  else if (mc.owner) g_bus_unown_name(mc.owner);
  // An id of 0 means that the registration did not succeed, so there is nothing to remove.
  for (guint& id : mc.objects)
    if (id) g_dbus_connection_unregister_object(mc.connection, id);
  // Sends what is still waiting in the connection before our reference to it is dropped.
  g_dbus_connection_flush_sync(mc.connection, nullptr, nullptr);
  g_dbus_node_info_unref(mc.node);
  g_clear_object(&mc.connection);
  // Commands not yet fetched are dropped here, so a message posted for them earlier finds an empty
  // queue.
  mc = GdbusMediaControl();
}

}  // namespace

// Open comes first: Publish, Seeked and Close do nothing without a connection, and NextCommand
// then finds no commands.
const MediaControlDriver media_control_gdbus = {"gdbus", Open, Publish, Seeked, NextCommand, Close};
