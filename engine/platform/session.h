// Session service: one player per user session, and the ends of the process that do not come
// from the window (a signal, the display going away).
//
// The first player of a session owns the application id on the session bus; a later start hands
// its files to it and ends. A separate player (--separate) owns nothing and hands off nothing.
// Without a session bus every player runs on its own, silently.
//
// The desktop binding uses GApplication (GIO) in the GLib main context that the window service
// iterates, so every handler runs on the UI thread between two messages of the engine's loop;
// SIGINT, SIGTERM and SIGHUP are caught on the same context (no work in a signal handler). The
// headless binding runs alone and lets tests play a later start and a signal
// (headless/session_control.h).
#pragma once

enum SessionRole : int {
  SESSION_ALONE = 0,    // no bus, or a separate player: nobody hands files to this one
  SESSION_PRIMARY = 1,  // the session's player: later starts hand their files to it
  SESSION_REMOTE = 2,   // another player owns the id: hand the files to it and end
};

// The application's routines; each may be null.
struct SessionHandlers {
  // Files from a later start (absolute paths); `play` when it asked to start playing (-wp).
  void (*open)(const char* const* paths, int count, int play);
  // A later start without files: show the window.
  void (*activate)();
  // SIGINT, SIGTERM or SIGHUP arrived: end as the user's Exit does.
  void (*quit)();
  // The display went away (the X server ended): no window or graphics call may follow. The
  // routine ends the process; should it return, the process exits with code 1.
  void (*display_lost)();
};

struct SessionDriver {
  const char* name;
  // Registers the application id (a D-Bus name such as "org.orvion.Orvion") and the handlers;
  // `separate` starts a player that neither owns the id nor hands off. Returns the role.
  int (*Register)(const char* app_id, int separate, const SessionHandlers* handlers);
  // In a remote start: hands the files to the session's player (with none: asks it to show its
  // window) and waits until the request has left. 1 when sent.
  int (*HandOff)(const char* const* paths, int count, int play);
};

extern const SessionDriver* session_driver;
extern const SessionDriver session_headless;
extern const SessionDriver session_gio;
