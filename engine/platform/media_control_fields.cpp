// The media control state's fields and the names of their values.
#include "engine/platform/media_control_fields.h"

#include <cstring>

// The table is indexed by the MediaField value, so its order must follow the enum and a new field
// needs its name at the same place. An index outside the enum gives an empty text, not null.
const char* MediaFieldName(int field) {
  static const char* const names[MEDIA_FIELD_COUNT] = {
      "PlaybackStatus", "Metadata", "Volume",  "Shuffle", "LoopStatus",
      "CanGoNext",      "CanGoPrevious",       "CanPlay", "CanPause", "CanSeek"};
  return field >= 0 && field < MEDIA_FIELD_COUNT ? names[field] : "";
}

// Field n sets bit n, so a change of playback (0) and volume (2) together returns 1 + 4 = 5. Two
// equal states return 0. The position is not compared here.
unsigned MediaStateChanges(const MediaControlState& a, const MediaControlState& b) {
  unsigned c = 0;
  auto mark = [&c](bool differs, int field) {
    if (differs) c |= 1u << field;
  };
  mark(a.playback != b.playback, MEDIA_FIELD_PLAYBACK);
  // Texts are compared up to their NUL, so leftover bytes behind it make no difference. Any one of
  // the four sets the single Metadata bit.
  mark(strcmp(a.track_id, b.track_id) || strcmp(a.title, b.title) || strcmp(a.url, b.url) ||
           a.length_us != b.length_us,
       MEDIA_FIELD_METADATA);
  mark(a.volume != b.volume, MEDIA_FIELD_VOLUME);
  mark(a.shuffle != b.shuffle, MEDIA_FIELD_SHUFFLE);
  mark(a.loop != b.loop, MEDIA_FIELD_LOOP);
  mark(a.can_go_next != b.can_go_next, MEDIA_FIELD_CAN_GO_NEXT);
  mark(a.can_go_previous != b.can_go_previous, MEDIA_FIELD_CAN_GO_PREVIOUS);
  mark(a.can_play != b.can_play, MEDIA_FIELD_CAN_PLAY);
  mark(a.can_pause != b.can_pause, MEDIA_FIELD_CAN_PAUSE);
  mark(a.can_seek != b.can_seek, MEDIA_FIELD_CAN_SEEK);
  return c;
}

const char* MediaPlaybackName(int playback) {
  return playback == MEDIA_PLAYING ? "Playing" : playback == MEDIA_PAUSED ? "Paused" : "Stopped";
}

const char* MediaLoopName(int loop) {
  return loop == MEDIA_LOOP_TRACK ? "Track" : loop == MEDIA_LOOP_PLAYLIST ? "Playlist" : "None";
}

// The match is exact, case included, and the name must not be null.
int MediaLoopFromName(const char* name) {
  if (!strcmp(name, "None")) return MEDIA_LOOP_NONE;
  if (!strcmp(name, "Track")) return MEDIA_LOOP_TRACK;
  if (!strcmp(name, "Playlist")) return MEDIA_LOOP_PLAYLIST;
  return -1;
}
