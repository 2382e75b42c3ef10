// The player on the desktop's media controls (MPRIS 2 on the desktop binding): commands from
// the desktop and the window's media keys become the player's own routines, and the player's
// state is published once a frame and after every command.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/command_ids.h"
#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/platform/media_control.h"
#include "engine/platform/window.h"

// Links the desktop's media controls and the window's media keys to the player. Both sources end
// in PlayerMediaCommand, which calls the playback routines, and a fresh state is published
// afterwards. PlayerMediaState builds that state from the player's record and the MIDI state, with
// the title and URL cached in player.session. Publishing does nothing until PlayerMediaOpen has
// succeeded. The two URL routines convert between song names and file URLs, one for the published
// state and one for songs the desktop asks to open.
static bool MidiDriverSelected() {
  return player.songs.driver == DRIVER_STREAM || player.songs.driver == DRIVER_TIMER;
}

// --- File URLs ------------------------------------------------------------------------------

int PlayerFileUrl(const char* name, char* url, int size) {
  char cwd[PATH_MAX];
  const char* dir = "";
  if (name[0] != '/') {
    if (!getcwd(cwd, sizeof cwd)) return 0;
    dir = cwd;
  }
  static const char hex[] = "0123456789ABCDEF";
  int n = snprintf(url, (size_t)size, "file://");
  if (n < 0 || n >= size) return 0;
  // The directory, a slash, the name; every byte outside the unreserved set is escaped.
  for (int piece = 0; piece < 3; piece++) {
    const char* p = piece == 0 ? dir : piece == 1 ? (dir[0] ? "/" : "") : name;
    for (; *p; p++) {
      unsigned char c = (unsigned char)*p;
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   strchr("-._~/", c);
      // The >= keeps one byte free for the closing NUL, and an escape is written whole or not at
      // all.
      if (n + (plain ? 1 : 3) >= size) return 0;
      if (plain) {
        url[n++] = (char)c;
      } else {
        url[n++] = '%';
        url[n++] = hex[c >> 4];
        url[n++] = hex[c & 15];
      }
    }
  }
  url[n] = 0;
  return 1;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 folds capitals to small letters, so C and c both give 12.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

int PlayerUrlPath(const char* url, char* path, int size) {
  const char* p;
  // p stays on the slash that ends the prefix, so the resulting path is absolute.
  if (!strncmp(url, "file:///", 8)) p = url + 7;
  else if (!strncmp(url, "file://localhost/", 17)) p = url + 16;
  else return 0;
  int n = 0;
  for (; *p; p++) {
    char c = *p;
    if (c == '%') {
      // The second digit is read only after a valid first one, so a URL ending in "%" or "%4" is
      // refused without reading past its NUL.
      int hi = HexValue(p[1]), lo = hi >= 0 ? HexValue(p[2]) : -1;
      if (lo < 0) return 0;
      c = (char)(hi * 16 + lo);
      p += 2;
      // An escaped NUL would cut the path short, so %00 refuses the whole URL.
      if (!c) return 0;
    }
    if (n + 1 >= size) return 0;
    path[n++] = c;
  }
  path[n] = 0;
  return 1;
}

// --- The state ------------------------------------------------------------------------------

static SongEntry* EntryAt(int position) {
  // Entries with a negative song number are not loaded or have failed, and are passed over.
  for (SongEntry* e = player.songs.program_head; e; e = e->next)
    if (e->song >= 0 && e->position == position) return e;
  return nullptr;
}

// The title and URL of the current entry, read again only when the entry changes.
static void ReadTrack(const SongEntry* entry) {
  // Both values are compared because a position can come to hold another song when the program
  // changes.
  if (entry->position == player.session.media_position && entry->song == player.session.media_song)
    return;
  player.session.media_position = entry->position;
  player.session.media_song = entry->song;
  // The song's own name (its first track's name) or else the file's name, as the song text.
  const char* base = strrchr(entry->name, '/');
  snprintf(player.session.media_title, sizeof player.session.media_title, "%s",
           base ? base + 1 : entry->name);
  LoadSongTitle(player.session.media_title, entry->song);
  // A failed conversion can leave an unfinished URL without its NUL, so the buffer is emptied.
  if (!PlayerFileUrl(entry->name, player.session.media_url, sizeof player.session.media_url))
    player.session.media_url[0] = 0;
}

void PlayerMediaState(MediaControlState* s) {
  memset(s, 0, sizeof *s);
  bool midi_driver = MidiDriverSelected();
  // Read once, so that a playback thread changing it cannot make the two comparisons below
  // disagree.
  uint8_t state = midi.midi_state.load();
  if (midi_driver) s->playback = state == MIDI_PLAY ? MEDIA_PLAYING : state == MIDI_PAUSE ? MEDIA_PAUSED : MEDIA_STOPPED;
  else s->playback = MediaIsPlaying(MEDIA_SLOT_SEQUENCER) ? MEDIA_PLAYING : MEDIA_STOPPED;
  s->length_us = -1;
  const SongEntry* entry = player.songs.current_entry;
  if (entry && entry->song >= 0) {
    ReadTrack(entry);
    // The id is made from the program position, entry 3 giving /org/orvion/track/3;
    // MEDIA_CMD_SET_POSITION compares it with the id it receives.
    snprintf(s->track_id, sizeof s->track_id, "/org/orvion/track/%d", (int)entry->position);
    snprintf(s->title, sizeof s->title, "%s", player.session.media_title);
    snprintf(s->url, sizeof s->url, "%s", player.session.media_url);
    const int64_t length = PlayerSongLengthMs();
    // Milliseconds become microseconds, but an unknown length stays exactly -1 instead of turning
    // into -1000.
    s->length_us = length >= 0 ? length * 1000 : -1;
    if (s->playback != MEDIA_STOPPED) s->position_us = PlayerPositionMs() * 1000;
  }
  s->volume = player.songs.volume / 127.0;
  s->shuffle = player.songs.shuffle ? 1 : 0;
  s->loop = player.songs.repeat_mode == REPEAT_ONE   ? MEDIA_LOOP_TRACK
            : player.songs.repeat_mode == REPEAT_ALL ? MEDIA_LOOP_PLAYLIST
                                                     : MEDIA_LOOP_NONE;
  bool songs = player.songs.program_count > 0;
  s->can_go_next = s->can_go_previous = s->can_play = songs;
  // The MCI sequencer is reported only as playing or stopped, so pausing is not offered for it.
  s->can_pause = songs && midi_driver;
  // Every driver seeks (the MCI sequencer with its own seek).
  s->can_seek = s->playback != MEDIA_STOPPED && s->length_us >= 0;
}

void PlayerMediaOpen() {
  if (!media_control_driver || player.session.media_open) return;
  player.session.media_open = media_control_driver->Open("orvion", "Orvion", "orvion");
  PlayerMediaPublish();
}

void PlayerMediaClose() {
  if (!media_control_driver || !player.session.media_open) return;
  media_control_driver->Close();
  player.session.media_open = 0;
}

void PlayerMediaPublish() {
  // This also covers an Open that returned 0, since PlayerMediaOpen publishes without looking at
  // the result.
  if (!player.session.media_open) return;
  MediaControlState state;
  PlayerMediaState(&state);
  media_control_driver->Publish(&state);
}

// --- Commands -------------------------------------------------------------------------------

// Pause as the pause key does (a MIDI driver only).
static void Pause() {
  if (MidiDriverSelected() && midi.midi_state.load() == MIDI_PLAY) MidiPause();
}

static void Play() {
  // A paused song goes on where it was, a stopped player starts the current entry, and a playing
  // one is left alone.
  if (MidiDriverSelected() && midi.midi_state.load() == MIDI_PAUSE) MidiResume();
  else if (IsStopped()) PlayCurrent();
}

static void PlayPause() {
  if (MidiDriverSelected() && midi.midi_state.load() == MIDI_PLAY) MidiPause();
  else Play();
}

static void SeekTo(int64_t ms) {
  if (ms < 0) ms = 0;
  int64_t length = PlayerSongLengthMs();
  // An unknown length (-1) skips this test. With a length of 180000, 185000 moves to the next
  // track while 180000 itself is still a seek.
  if (length >= 0 && ms > length) {
    PlayNext();  // past the end: the next track, as the desktop expects
    return;
  }
  // The position is read back after the seek, so the desktop hears where the song really is and
  // not what was asked for.
  if (PlayerSeekMs(ms) && player.session.media_open)
    media_control_driver->Seeked(PlayerPositionMs() * 1000);
}

static void OpenUri(const char* uri) {
  char path[SONG_NAME_MAX + 1];
  // A plain absolute path is accepted as well as a file URL.
  if (!PlayerUrlPath(uri, path, sizeof path) && !(uri[0] == '/' && snprintf(path, sizeof path, "%s", uri) > 0))
    return;
  // Positions count from 0, so the count before adding is the position of the first new entry:
  // with 5 entries it will be 5. This must be read before AddSong, which may append several
  // entries for a folder or playlist.
  int from = player.songs.program_count;
  if (!AddSong(path)) return;
  LoadNewSongs();
  // When no loaded entry stands at that position, the current song is left as it is.
  if (SongEntry* entry = EntryAt(from)) {
    player.songs.current_entry = entry;
    PlayCurrent();
  }
}

void PlayerMediaCommand(const MediaCommand& c) {
  switch (c.kind) {
    case MEDIA_CMD_PLAY: Play(); break;
    case MEDIA_CMD_PAUSE: Pause(); break;
    case MEDIA_CMD_PLAY_PAUSE: PlayPause(); break;
    case MEDIA_CMD_STOP: StopPlayback(); break;
    case MEDIA_CMD_NEXT: PlayNext(); break;
    case MEDIA_CMD_PREVIOUS: PlayPrevious(); break;
    case MEDIA_CMD_SEEK:
      // The offset is relative and in microseconds: -5000000 at 12000 ms seeks to 7000, and at
      // 3000 ms gives -2000, which SeekTo raises to 0.
      if (!IsStopped()) SeekTo(PlayerPositionMs() + c.offset_us / 1000);
      break;
    case MEDIA_CMD_SET_POSITION: {
      MediaControlState now;
      PlayerMediaState(&now);
      // The id must match the current track, so a position meant for a song that has since changed
      // is dropped.
      if (!IsStopped() && now.track_id[0] && !strcmp(now.track_id, c.text) && c.offset_us >= 0)
        SeekTo(c.offset_us / 1000);
      break;
    }
    case MEDIA_CMD_OPEN_URI: OpenUri(c.text); break;
    case MEDIA_CMD_VOLUME: {
      double v = c.value < 0 ? 0 : c.value > 1 ? 1 : c.value;
      // The value is held within 0 and 1 first, so the result stays in 0..127; 0.5 gives 63.5,
      // rounded to 64.
      player.songs.volume = (int)lround(v * 127);
      if (MidiDriverSelected()) MidiSetVolume(player.songs.volume);
      break;
    }
    case MEDIA_CMD_SHUFFLE:
      SetShuffle(c.value != 0);
      PlayerSettingChanged(SETTING_SHUFFLE);
      break;
    case MEDIA_CMD_LOOP: {
      // A value that is neither the track nor the playlist loop turns repeat off.
      int loop = (int)c.value;
      PlayerSetRepeatMode(loop == MEDIA_LOOP_TRACK      ? REPEAT_ONE
                          : loop == MEDIA_LOOP_PLAYLIST ? REPEAT_ALL
                                                        : REPEAT_OFF);
      PlayerSettingChanged(SETTING_REPEAT);
      break;
    }
    case MEDIA_CMD_RAISE: PlayerSessionActivate(); break;
    // Exit is posted as the menu command, not carried out here, so PlayerMediaCommands can finish
    // its loop first.
    case MEDIA_CMD_QUIT: window_driver->PostMessage(nullptr, WM_COMMAND, CMD_EXIT, 0); break;
    default: break;
  }
}

void PlayerMediaCommands() {
  if (!media_control_driver) return;
  MediaCommand command;
  while (media_control_driver->NextCommand(&command)) PlayerMediaCommand(command);
  // One publication after the whole queue shows the desktop the combined result.
  PlayerMediaPublish();
}

void PlayerAppCommand(int code) {
  // Zeroed because the key codes carry no offset, value or text.
  MediaCommand c = {};
  switch (code) {
    case APPCOMMAND_MEDIA_PLAY: c.kind = MEDIA_CMD_PLAY; break;
    case APPCOMMAND_MEDIA_PAUSE: c.kind = MEDIA_CMD_PAUSE; break;
    case APPCOMMAND_MEDIA_PLAY_PAUSE: c.kind = MEDIA_CMD_PLAY_PAUSE; break;
    case APPCOMMAND_MEDIA_STOP: c.kind = MEDIA_CMD_STOP; break;
    case APPCOMMAND_MEDIA_NEXTTRACK: c.kind = MEDIA_CMD_NEXT; break;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK: c.kind = MEDIA_CMD_PREVIOUS; break;
    // Other codes change nothing, so nothing is published for them.
    default: return;
  }
  PlayerMediaCommand(c);
  PlayerMediaPublish();
}
