// Where the current song is and where it goes: its length, the time played, seeking on the
// selected driver (Shift+Left / Shift+Right and "Go to time…"), and the repeat mode that
// automatic play follows at the end of a song.
#include <cstdio>

#include "app/command_ids.h"
#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/song_loop.h"
#include "engine/midi/song_position.h"
#include "engine/platform/window.h"

static bool MciDriver() { return player.songs.driver == DRIVER_MCI; }

int64_t PlayerSongLengthMs() {
  const SongEntry* entry = player.songs.current_entry;
  if (!entry || entry->song < 0) return -1;
  return MidiSongLengthMs(entry->song);
}

int64_t PlayerPositionMs() {
  if (IsStopped()) return 0;
  if (MciDriver()) {
    if (!media.media_slots[MEDIA_SLOT_SEQUENCER].device_id) return 0;
    return (int64_t)MediaPositionMs(MEDIA_SLOT_SEQUENCER);
  }
  return (int64_t)MidiSongPositionMs();
}

int PlayerSeekMs(int64_t ms) {
  if (!player.songs.current_entry || IsStopped()) return 0;
  const int64_t length = PlayerSongLengthMs();
  if (ms < 0) ms = 0;
  if (length >= 0 && ms > length) ms = length;
  if (MciDriver()) {
    // The sequencer's own measure of the song bounds its positions.
    const DWORD mci_length = MediaStatus(MEDIA_SLOT_SEQUENCER, MCI_STATUS_LENGTH, -1);
    if (ms > (int64_t)mci_length) ms = (int64_t)mci_length;
    return MediaSeekMs(MEDIA_SLOT_SEQUENCER, (DWORD)ms) == 0 ? 1 : 0;
  }
  return MidiSeekMs((uint64_t)ms);
}

int ParseTime(const char* text, int64_t* ms) {
  if (!text) return 0;
  while (*text == ' ') text++;
  int64_t parts[3];
  int count = 0;
  const char* p = text;
  for (;;) {
    if (*p < '0' || *p > '9' || count == 3) return 0;
    int64_t v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 9) return 0;
      v = v * 10 + (*p++ - '0');
    }
    parts[count++] = v;
    if (*p != ':') break;
    p++;
  }
  while (*p == ' ') p++;
  if (*p) return 0;
  // After the first field, minutes and seconds are below 60.
  for (int i = 1; i < count; i++)
    if (parts[i] >= 60) return 0;
  int64_t seconds = 0;
  for (int i = 0; i < count; i++) seconds = seconds * 60 + parts[i];
  *ms = seconds * 1000;
  return 1;
}

void GoToTimeDialog() {
  if (!player.songs.current_entry || IsStopped()) return;
  char answer[32];
  const int64_t at = PlayerPositionMs() / 1000;
  snprintf(answer, sizeof answer, "%d:%02d", (int)(at / 60), (int)(at % 60));
  char prompt[64];
  const int64_t length = PlayerSongLengthMs();
  if (length >= 0)
    snprintf(prompt, sizeof prompt, "Time (m:ss, up to %d:%02d):", (int)(length / 60000),
             (int)(length / 1000 % 60));
  else
    snprintf(prompt, sizeof prompt, "Time (m:ss):");
  if (!window_driver->InputBox ||
      !window_driver->InputBox(engine.window, prompt, "Go to time", answer, (int)sizeof answer))
    return;
  int64_t ms;
  if (!ParseTime(answer, &ms)) return;  // not a time: nothing moves
  PlayerSeekMs(ms);
}

int PlayerRepeatMode() { return player.songs.repeat_mode; }

void PlayerSetRepeatMode(int mode) {
  if (mode < REPEAT_OFF || mode > REPEAT_ALL) return;
  player.songs.repeat_mode = mode;
  CheckRadio(CMD_REPEAT, CMD_REPEAT_LAST, CMD_REPEAT + (UINT)mode);
}

int PlayerLoopCount() { return player.songs.loop_count; }

void PlayerSetLoopCount(int count) {
  if (count >= 0) player.songs.loop_count = count;
}

void PlayerArmLoop() {
  int loaded = 0;
  for (SongEntry* e = player.songs.program_head; e; e = e->next)
    if (e->song >= 0) loaded++;
  const bool alone = player.songs.repeat_mode == REPEAT_ONE || loaded == 1;
  const int count = alone ? -1 : player.songs.loop_count;
  if (!MciDriver()) {
    MidiSetLoopCount(count);
    return;
  }
  // The sequencer plays the file itself: it is given the marks measured at load, in ticks.
  const SongEntry* entry = player.songs.current_entry;
  if (!entry || entry->song < 0 || entry->song >= MIDI_MAX_SONGS) return;
  const SongInfo& info = songs.song_info[entry->song];
  if (info.loop_start_tick < 0 || info.loop_end_tick <= info.loop_start_tick ||
      info.loop_end_tick > (int64_t)0xFFFFFFFFu)
    return;
  MediaArmLoop((DWORD)info.loop_start_tick, (DWORD)info.loop_end_tick, count);
}
