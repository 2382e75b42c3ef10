// The media control state's fields as the desktop sees them: each published field is one
// property of the player (the track's id, title, URL and length together make its Metadata),
// and a change of it is signalled. Position is read when asked and never signalled.
#pragma once
#include "engine/platform/media_control.h"

enum MediaField : int {
  MEDIA_FIELD_PLAYBACK = 0,   // PlaybackStatus
  MEDIA_FIELD_METADATA,       // Metadata
  MEDIA_FIELD_VOLUME,         // Volume
  MEDIA_FIELD_SHUFFLE,        // Shuffle
  MEDIA_FIELD_LOOP,           // LoopStatus
  MEDIA_FIELD_CAN_GO_NEXT,    // CanGoNext
  MEDIA_FIELD_CAN_GO_PREVIOUS,
  MEDIA_FIELD_CAN_PLAY,
  MEDIA_FIELD_CAN_PAUSE,
  MEDIA_FIELD_CAN_SEEK,
  MEDIA_FIELD_COUNT,
};
enum : unsigned { MEDIA_FIELD_ALL = (1u << MEDIA_FIELD_COUNT) - 1 };

// The property name of a field ("PlaybackStatus", "Metadata", ...).
const char* MediaFieldName(int field);
// The fields that differ between two states, one bit per MediaField.
unsigned MediaStateChanges(const MediaControlState& before, const MediaControlState& after);
// The names of the values: "Playing", "Paused", "Stopped"; "None", "Track", "Playlist".
const char* MediaPlaybackName(int playback);
const char* MediaLoopName(int loop);
// "None", "Track" or "Playlist" to MEDIA_LOOP_*; -1 for another text.
int MediaLoopFromName(const char* name);
