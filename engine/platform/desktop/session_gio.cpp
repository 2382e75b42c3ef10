// The real session service on GIO: GApplication with open handling for one player per session,
// and SIGINT, SIGTERM and SIGHUP caught on the GLib main context.
//
// The engine keeps its own loop (RunMainLoop with PeekMessage), and the window service iterates
// the default GLib context from there, so the application is only registered, never run: its
// D-Bus requests (Open, Activate) and the signal sources are dispatched on the UI thread between
// two messages of the engine's loop. g_application_run would own the loop and starve the
// engine's frame pacing.
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/session.h"

namespace {

// What a later start passes as the open hint when it asks for play.
const char* const PLAY_HINT = "play";

struct GioSession {
  GApplication* app = nullptr;
  bool remote = false;
  bool signals_installed = false;
  SessionHandlers handlers = {};
};
GioSession session;

void OnOpen(GApplication*, GFile** files, gint count, const gchar* hint, gpointer) {
  std::vector<std::string> paths;
  for (gint i = 0; i < count; i++) {
    // Only local files can be songs; other URIs have no path.
    if (gchar* path = g_file_get_path(files[i])) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  if (paths.empty() || !session.handlers.open) return;
  std::vector<const char*> list;
  for (const std::string& p : paths) list.push_back(p.c_str());
  session.handlers.open(list.data(), (int)list.size(), hint && !strcmp(hint, PLAY_HINT));
}

void OnActivate(GApplication*, gpointer) {
  if (session.handlers.activate) session.handlers.activate();
}

// Dispatched on the context, not in the signal handler: the work is the application's. A
// message box on the screen would keep the request waiting until someone answers it.
gboolean OnSignal(gpointer) {
  if (session.handlers.quit) session.handlers.quit();
  GtkCloseMessageBoxes();
  return G_SOURCE_CONTINUE;
}

void InstallSignals() {
  if (session.signals_installed) return;
  session.signals_installed = true;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal_number, OnSignal, nullptr);
}

int Register(const char* app_id, int separate, const SessionHandlers* handlers) {
  session.handlers = handlers ? *handlers : SessionHandlers{};
  InstallSignals();
  GtkSetDisplayLostHandler(session.handlers.display_lost);
  if (separate || session.app || !g_application_id_is_valid(app_id)) return SESSION_ALONE;
  session.app = g_application_new(app_id, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(session.app, "open", G_CALLBACK(OnOpen), nullptr);
  g_signal_connect(session.app, "activate", G_CALLBACK(OnActivate), nullptr);
  GError* error = nullptr;
  // Without a session bus GApplication registers as a local application and has no connection.
  if (!g_application_register(session.app, nullptr, &error)) {
    g_clear_error(&error);
    g_clear_object(&session.app);
    return SESSION_ALONE;
  }
  if (g_application_get_is_remote(session.app)) {
    session.remote = true;
    return SESSION_REMOTE;
  }
  return g_application_get_dbus_connection(session.app) ? SESSION_PRIMARY : SESSION_ALONE;
}

int HandOff(const char* const* paths, int count, int play) {
  if (!session.app || !session.remote) return 0;
  if (count <= 0) {
    g_application_activate(session.app);
  } else {
    // Relative names are resolved here: the session's player has its own current directory.
    std::vector<GFile*> files;
    for (int i = 0; i < count; i++) files.push_back(g_file_new_for_commandline_arg(paths[i]));
    g_application_open(session.app, files.data(), (gint)files.size(), play ? PLAY_HINT : "");
    for (GFile* f : files) g_object_unref(f);
  }
  // The request is queued on the connection; it must have left before this process ends.
  // (The session bus connection is one per process, shared with GApplication's.)
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (!connection) return 0;
  gboolean flushed = g_dbus_connection_flush_sync(connection, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(connection);
  return flushed ? 1 : 0;
}

}  // namespace

const SessionDriver session_gio = {"gio", Register, HandOff};
