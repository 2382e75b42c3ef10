// The program of songs and the playback control: adding and loading entries, navigation with
// wrap-around and shuffle marks, play and stop on the selected driver, automatic play at the
// end of a song, and the per-frame input (volume, transport, pause).
#include <cstring>

#include "app/command_ids.h"
#include "app/player.h"
#include "app/song_sources.h"
#include "engine/frame/engine.h"
#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/frame/random.h"
#include "engine/input/input.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/mci.h"
#include "engine/platform/locale.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/text_codec.h"

static bool MidiDriver() {
  return player.songs.driver == DRIVER_STREAM || player.songs.driver == DRIVER_TIMER;
}

static_assert(PROGRAM_ENTRIES == MIDI_MAX_SONGS, "one program entry for each song the table holds");

// Links the table's entries in their order and makes the head the first of them.
static void LinkProgram() {
  PlayerSongs& p = player.songs;
  for (int i = 0; i < p.entry_count; i++)
    p.program_entries[i].next = i + 1 < p.entry_count ? &p.program_entries[i + 1] : nullptr;
  p.program_head = p.entry_count > 0 ? &p.program_entries[0] : nullptr;
}

// A folder or a playlist gives the songs it holds; any other name is one entry.
int AddSong(const char* name) { return AddSongOrSource(name, 0); }

int AddSongEntry(const char* name) {
  PlayerSongs& p = player.songs;
  const size_t length = strnlen(name, SONG_NAME_MAX);
  if (p.entry_count >= PROGRAM_ENTRIES ||
      length + 1 > (size_t)(PROGRAM_NAME_BYTES - p.names_used)) {
    // Beyond the program: counted, the first few names kept for the one report.
    if (p.overflow_count < PROGRAM_OVERFLOW_NAMES) {
      char* kept = p.overflow_names[p.overflow_count];
      size_t n = length < PROGRAM_OVERFLOW_NAME_SIZE - 1 ? length : PROGRAM_OVERFLOW_NAME_SIZE - 1;
      n = TextCutPrefix(name, length, n);
      memcpy(kept, name, n);
      kept[n] = 0;
    }
    p.overflow_count++;
    return 0;
  }
  SongEntry* entry = &p.program_entries[p.entry_count++];
  entry->name = p.program_names + p.names_used;
  memcpy(entry->name, name, length);
  entry->name[length] = 0;
  p.names_used += (int)length + 1;
  entry->song = SONG_NEW;
  entry->position = 0;
  entry->played = 0;
  LinkProgram();
  return 1;
}

// Why a file gave no song, when its loading made no report of its own.
static const char* NoSongReason() {
  if (const char* refusal = FileLastRefusal()) return refusal;
  return PlatTranslate("holds no song");
}

// Reports the songs AddSong refused since the last report, in one line, and forgets them.
static void ReportOverflow() {
  PlayerSongs& p = player.songs;
  if (p.overflow_count == 0) return;
  char names[PROGRAM_OVERFLOW_NAMES * (PROGRAM_OVERFLOW_NAME_SIZE + 2)] = {};
  size_t used = 0;
  const int quoted = p.overflow_count < PROGRAM_OVERFLOW_NAMES ? p.overflow_count
                                                               : PROGRAM_OVERFLOW_NAMES;
  for (int i = 0; i < quoted; i++)
    used += (size_t)FormatTextf(names + used, sizeof names - used, "%s%s", i ? ", " : "",
                                p.overflow_names[i]);
  if (p.overflow_count > quoted)
    ShowMessage("%d songs beyond the %d the program holds: %s and %d more", p.overflow_count,
                PROGRAM_ENTRIES, names, p.overflow_count - quoted);
  else
    ShowMessage("%d songs beyond the %d the program holds: %s", p.overflow_count,
                PROGRAM_ENTRIES, names);
  p.overflow_count = 0;
  memset(p.overflow_names, 0, sizeof p.overflow_names);
}

void LoadNewSongs() {
  PlayerSongs& p = player.songs;
  MessageBatchBegin();
  // Entries that give no song leave the table; the others close up in order, names too (the
  // names lie in table order, so each moves down or stays).
  int kept = 0;
  int names_used = 0;
  SongEntry* current = nullptr;
  for (int i = 0; i < p.entry_count; i++) {
    SongEntry* entry = &p.program_entries[i];
    if (entry->song == SONG_NEW) {
      const int first = songs.song_count;
      const bool table_full = first >= MIDI_MAX_SONGS;
      MessageBatchFile(entry->name);
      const int added = MidiLoadFile(entry->name);
      if (added == 0 && !MessageBatchFileReported())
        ShowMessage("%s", table_full ? "the song table is full" : NoSongReason());
      MessageBatchFile(nullptr);
      if (added == 0) {
        entry->song = SONG_FAILED;
        continue;  // dropped: its slot and name are taken by the entries after it
      }
      entry->song = first;
      SpawnBlock(p.program_count);
      entry->position = (int16_t)p.program_count;
      p.program_count++;
    }
    const size_t length = strlen(entry->name) + 1;
    SongEntry* to = &p.program_entries[kept];
    if (to != entry) {
      memmove(p.program_names + names_used, entry->name, length);
      *to = *entry;
    }
    to->name = p.program_names + names_used;
    names_used += (int)length;
    if (p.current_entry == entry) current = to;
    kept++;
  }
  // A current entry that gave no song is no longer current.
  p.current_entry = current;
  p.entry_count = kept;
  p.names_used = names_used;
  LinkProgram();
  ReportOverflow();
  MessageBatchEnd();
  DrawStatusLine1();
}

// --- Navigation ----------------------------------------------------------------------------

SongEntry* FirstLoadedFrom(SongEntry* entry) {
  for (SongEntry* e = entry; e; e = e->next)
    if (e->song >= 0) return e;
  return player.songs.program_head;
}

SongEntry* NextEntry(SongEntry* entry) {
  if (!entry) return player.songs.program_head;
  if (entry->next) return FirstLoadedFrom(entry->next);
  return player.songs.program_head;
}

SongEntry* PreviousEntry(SongEntry* entry) {
  if (!entry) return player.songs.program_head;
  if (entry == player.songs.program_head) {
    SongEntry* last = player.songs.program_head;
    while (last && last->next) last = last->next;
    // The last entry, or the first loaded one after it (none: the head).
    return last ? FirstLoadedFrom(last) : nullptr;
  }
  for (SongEntry* e = player.songs.program_head; e; e = e->next)
    if (e->next == entry) return FirstLoadedFrom(e);
  return player.songs.program_head;
}

SongEntry* ShuffleEntry(SongEntry* entry) {
  if (entry) entry->played = 1;
  int loaded = 0, unmarked = 0;
  for (SongEntry* e = player.songs.program_head; e; e = e->next)
    if (e->song >= 0) {
      loaded++;
      if (!e->played) unmarked++;
    }
  int count = unmarked;
  if (unmarked == 0) {
    for (SongEntry* e = player.songs.program_head; e; e = e->next) e->played = 0;
    count = loaded;
    if (count == 0) return player.songs.program_head;
  }
  int r = RandomNext() % count;
  for (SongEntry* e = player.songs.program_head; e; e = e->next)
    if (e->song >= 0 && !e->played && r-- == 0) {
      e->played = 1;
      return e;
    }
  return player.songs.program_head;
}

void SetShuffle(int on) {
  if (on != player.songs.shuffle)
    for (SongEntry* e = player.songs.program_head; e; e = e->next) e->played = 0;
  player.songs.shuffle = on;
  CheckItem(CMD_SHUFFLE, on);
}

// --- Playback ------------------------------------------------------------------------------

int IsPlaying() {
  if (MidiDriver()) return midi.midi_state.load() == MIDI_PLAY;
  return MediaIsPlaying(MEDIA_SLOT_SEQUENCER) ? 1 : 0;
}

int IsStopped() {
  if (MidiDriver()) return midi.midi_state.load() == MIDI_STOP;
  return !MediaIsPlaying(MEDIA_SLOT_SEQUENCER);
}

void SilenceOutput() {
  if (!(engine.options & OPT_MIDI_TIMER) || !midi_out_driver) return;
  HMIDIOUT out = (HMIDIOUT)midi.midi_handle.load();
  if (!out) return;
  for (DWORD ch = 0; ch < 16; ch++) {
    midi_out_driver->ShortMsg(out, 0x7BB0u + ch);  // All Notes Off
    midi_out_driver->ShortMsg(out, 0x78B0u + ch);  // All Sound Off
  }
}

void PlayCurrent() {
  if (player.songs.program_count == 0) return;
  if (!player.songs.current_entry) player.songs.current_entry = player.songs.program_head;
  if (!player.songs.current_entry) return;
  ShowSongBlock(player.songs.current_entry->position);
  if (MidiDriver()) {
    player.songs.volume = 127;
    MidiSetVolume(127);
    PlayerArmLoop();
    MidiPlay(player.songs.current_entry->song, 0);
  } else {
    MediaClose(MEDIA_SLOT_SEQUENCER);
    // The MCI driver opens the file again at each play: one gone since it was loaded (deleted,
    // replaced by a directory) is reported with its name instead of stopping silently at 0:00.
    const char* name = player.songs.current_entry->name;
    MessageBatchFile(name);  // the driver's own reports name the file too
    PlayerArmLoop();
    const MCIERROR r = MediaPlayFile(name, 0);
    if (r != 0) ShowMessage("%s", MciErrorText(r));
    MessageBatchFile(nullptr);
  }
  if (IsPlaying()) player.songs.auto_play = AUTO_NEXT;
  LoadSongText();
  DrawStatusLine1();
  DrawSongText();
}

void StopPlayback() {
  RecallShownBlocks();
  if (MidiDriver()) {
    MidiStop();
    SilenceOutput();
  } else {
    MediaClose(MEDIA_SLOT_SEQUENCER);
  }
  player.songs.auto_play = AUTO_OFF;
}

void PlayNext() {
  player.songs.current_entry = player.songs.shuffle == 1 ? ShuffleEntry(player.songs.current_entry)
                                                         : NextEntry(player.songs.current_entry);
  PlayCurrent();
}

void PlayPrevious() {
  player.songs.current_entry = PreviousEntry(player.songs.current_entry);
  PlayCurrent();
}

void PlayLast() {
  player.songs.current_entry = PreviousEntry(player.songs.program_head);
  PlayCurrent();
}

void ClearProgram() {
  StopPlayback();
  player.songs.entry_count = 0;
  player.songs.names_used = 0;
  player.songs.program_head = nullptr;
  player.songs.current_entry = nullptr;
  player.songs.program_count = 0;
  MidiFreeSongs(0);
  ClearBlocks();
  for (int i = 0; i < player.settings.max_blocks; i++) SpawnBlock(-1);
  LoadSongText();
  DrawStatusLine1();
  DrawSongText();
}

// Whether the song that ended was the list's last: the last loaded entry, or with shuffle the
// last unplayed one.
static bool ListEnded() {
  SongEntry* current = player.songs.current_entry;
  if (!current) return false;
  if (player.songs.shuffle == 1) {
    for (SongEntry* e = player.songs.program_head; e; e = e->next)
      if (e->song >= 0 && e != current && !e->played) return false;
    return true;
  }
  for (SongEntry* e = current->next; e; e = e->next)
    if (e->song >= 0) return false;
  return true;
}

// Automatic play at the end of a song, by the repeat mode.
static void PlayOnAfterEnd() {
  switch (player.songs.repeat_mode) {
    case REPEAT_ONE: PlayCurrent(); break;
    case REPEAT_OFF:
      if (ListEnded()) {
        player.songs.auto_play = AUTO_OFF;
        // The shuffle marks start again for the next time through.
        if (player.songs.shuffle == 1)
          for (SongEntry* e = player.songs.program_head; e; e = e->next) e->played = 0;
        break;
      }
      PlayNext();
      break;
    default: PlayNext(); break;
  }
}

void HandlePlayerInput() {
  InputPoll(1, 1);
  uint32_t bits = InputBits(INPUT_SELECT_KEYBOARD);
  if (bits & INPUT_DOWN) {
    player.songs.volume = player.songs.volume > 0 ? player.songs.volume - 1 : 0;
    if (MidiDriver()) MidiSetVolume(player.songs.volume);
  }
  if (bits & INPUT_UP) {
    player.songs.volume = player.songs.volume < 127 ? player.songs.volume + 1 : 127;
    if (MidiDriver()) MidiSetVolume(player.songs.volume);
  }
  uint32_t edges = bits & ~player.songs.previous_input;
  player.songs.previous_input = bits;
  // With Shift the arrows move within the song instead of along the list.
  const bool shift = (input.keyboard_state[DIK_LSHIFT] | input.keyboard_state[DIK_RSHIFT]) & 0x80;
  if (shift && (edges & (INPUT_LEFT | INPUT_RIGHT))) {
    int64_t step = 0;
    if (edges & INPUT_RIGHT) step += SEEK_STEP_MS;
    if (edges & INPUT_LEFT) step -= SEEK_STEP_MS;
    if (step) PlayerSeekMs(PlayerPositionMs() + step);
    edges &= ~(uint32_t)(INPUT_LEFT | INPUT_RIGHT);
  }
  if (edges & INPUT_RIGHT) PlayNext();
  if (edges & INPUT_LEFT) PlayPrevious();
  if (edges & INPUT_BUTTON1) PlayCurrent();
  if (edges & (INPUT_BUTTON1 << 1)) StopPlayback();
  if (MidiDriver() && (edges & 0x1080)) {
    uint8_t state = midi.midi_state.load();
    if (state == MIDI_PAUSE) MidiResume();
    else if (state == MIDI_PLAY) MidiPause();
  }
  if (player.songs.auto_play != AUTO_OFF && IsStopped()) {
    if (player.songs.auto_play == AUTO_RESTART) PlayCurrent();
    else if (player.songs.auto_play == AUTO_NEXT) PlayOnAfterEnd();
  }
}
