// Media control service: the player's transport and state published for the desktop (its media
// keys, its media panel), and the commands the desktop sends back.
//
// The desktop binding is MPRIS 2 over GDBus: the bus name org.mpris.MediaPlayer2.<name> (or
// <name>.instance<pid> when another player holds it), the object /org/mpris/MediaPlayer2 with
// the root and Player interfaces, PropertiesChanged for every published field that changed.
// Commands arrive in the GLib main context the window service iterates, that is on the UI
// thread; each is queued and announced by WM_MEDIA_CONTROL to the main window, and the player
// takes them with NextCommand. The headless binding records what was published and lets tests
// send commands (headless/media_control_control.h).
#pragma once
#include <cstdint>

#include "engine/platform/wintypes.h"

// Posted to the main window when commands are waiting.
enum : UINT { WM_MEDIA_CONTROL = WM_APP + 0x4D };

enum MediaCommandKind : int {
  MEDIA_CMD_NONE = 0,
  MEDIA_CMD_PLAY,
  MEDIA_CMD_PAUSE,
  MEDIA_CMD_PLAY_PAUSE,
  MEDIA_CMD_STOP,
  MEDIA_CMD_NEXT,
  MEDIA_CMD_PREVIOUS,
  MEDIA_CMD_SEEK,          // by `offset_us` from the position
  MEDIA_CMD_SET_POSITION,  // to `offset_us` in the track `text` (its track id)
  MEDIA_CMD_OPEN_URI,      // `text`
  MEDIA_CMD_VOLUME,        // `value`, 0.0 to 1.0
  MEDIA_CMD_SHUFFLE,       // `value` 0 or 1
  MEDIA_CMD_LOOP,          // `value` one of MEDIA_LOOP_*
  MEDIA_CMD_RAISE,
  MEDIA_CMD_QUIT,
};

enum MediaPlayback : int { MEDIA_STOPPED = 0, MEDIA_PLAYING = 1, MEDIA_PAUSED = 2 };
enum MediaLoop : int { MEDIA_LOOP_NONE = 0, MEDIA_LOOP_TRACK = 1, MEDIA_LOOP_PLAYLIST = 2 };

enum : int { MEDIA_TEXT_SIZE = 4096 + 16, MEDIA_TRACK_ID_SIZE = 64, MEDIA_TITLE_SIZE = 512 };

struct MediaCommand {
  int kind;
  int64_t offset_us;
  double value;
  char text[MEDIA_TEXT_SIZE];
};

// What the player publishes. Texts are NUL-terminated; the title is read as the engine reads
// any outside text (text_codec.h) and shown as UTF-8.
struct MediaControlState {
  int playback;                          // MediaPlayback
  char track_id[MEDIA_TRACK_ID_SIZE];    // a D-Bus object path; "" for no track
  char title[MEDIA_TITLE_SIZE];
  char url[MEDIA_TEXT_SIZE];             // file:// URL of the song, "" for none
  int64_t length_us;                     // -1 when unknown
  int64_t position_us;                   // read when asked; no signal of its own
  double volume;                         // 0.0 to 1.0
  int shuffle;
  int loop;                              // MediaLoop
  int can_go_next, can_go_previous, can_play, can_pause, can_seek;
};

struct MediaControlDriver {
  const char* name;
  // Publishes the player under `name` ("orvion") with its identity ("Orvion") and desktop entry
  // ("orvion"). 1, or 0 when there is no bus (nothing else then happens).
  int (*Open)(const char* name, const char* identity, const char* desktop_entry);
  // The state now; the fields that differ from the last published state are signalled.
  void (*Publish)(const MediaControlState* state);
  // The position jumped (a seek): the Seeked signal.
  void (*Seeked)(int64_t position_us);
  // The oldest waiting command: 1, or 0 when none waits.
  int (*NextCommand)(MediaCommand* command);
  void (*Close)();
};

extern const MediaControlDriver* media_control_driver;
extern const MediaControlDriver media_control_headless;
extern const MediaControlDriver media_control_gdbus;
