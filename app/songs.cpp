// The program of songs and the playback control: adding and loading entries, navigation with
// wrap-around and shuffle marks, play and stop on the selected driver, automatic play at the
// end of a song, and the per-frame input (volume, transport, pause).
#include <cstring>

#include "app/player.h"
#include "app/player_links.h"
#include "engine/frame/engine.h"
#include "engine/frame/pool.h"
#include "engine/frame/random.h"
#include "engine/input/input.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/midi_out.h"

SongEntry* program_head;
SongEntry* current_entry;
int program_count;
int driver = DRIVER_TIMER;
int auto_play = AUTO_OFF;
int shuffle;
int volume = 127;
uint32_t previous_input;

static bool MidiDriver() { return driver == DRIVER_STREAM || driver == DRIVER_TIMER; }

int AddSong(const char* name) {
  size_t length = strnlen(name, SONG_NAME_MAX);
  SongEntry* entry = (SongEntry*)PoolAlloc((int32_t)(sizeof(SongEntry) + length + 1));
  if (!entry) return 0;  // the pool has reported; the name is dropped
  entry->name = (char*)(entry + 1);
  memcpy(entry->name, name, length);
  entry->name[length] = 0;
  entry->song = SONG_NEW;
  entry->position = 0;
  entry->played = 0;
  entry->next = nullptr;
  SongEntry** link = &program_head;
  while (*link) link = &(*link)->next;
  *link = entry;
  return 1;
}

void LoadNewSongs() {
  SongEntry* previous = nullptr;
  SongEntry* entry = program_head;
  while (entry) {
    SongEntry* next = entry->next;
    if (entry->song == SONG_NEW) {
      int first = songs.song_count;
      if (MidiLoadFile(entry->name) == 0) {
        entry->song = SONG_FAILED;
        if (previous) previous->next = next;
        else program_head = next;
        if (current_entry == entry) current_entry = nullptr;
        PoolFree(entry);
        entry = next;
        continue;
      }
      entry->song = first;
      SpawnBlock(program_count);
      entry->position = (int16_t)program_count;
      program_count++;
    }
    previous = entry;
    entry = next;
  }
  DrawStatusLine1();
}

// --- Navigation ----------------------------------------------------------------------------

SongEntry* FirstLoadedFrom(SongEntry* entry) {
  for (SongEntry* e = entry; e; e = e->next)
    if (e->song >= 0) return e;
  return program_head;
}

SongEntry* NextEntry(SongEntry* entry) {
  if (!entry) return program_head;
  if (entry->next) return FirstLoadedFrom(entry->next);
  return program_head;
}

SongEntry* PreviousEntry(SongEntry* entry) {
  if (!entry) return program_head;
  if (entry == program_head) {
    SongEntry* last = program_head;
    while (last && last->next) last = last->next;
    // The last entry, or the first loaded one after it (none: the head).
    return last ? FirstLoadedFrom(last) : nullptr;
  }
  for (SongEntry* e = program_head; e; e = e->next)
    if (e->next == entry) return FirstLoadedFrom(e);
  return program_head;
}

SongEntry* ShuffleEntry(SongEntry* entry) {
  if (entry) entry->played = 1;
  int loaded = 0, unmarked = 0;
  for (SongEntry* e = program_head; e; e = e->next)
    if (e->song >= 0) {
      loaded++;
      if (!e->played) unmarked++;
    }
  int count = unmarked;
  if (unmarked == 0) {
    for (SongEntry* e = program_head; e; e = e->next) e->played = 0;
    count = loaded;
    if (count == 0) return program_head;
  }
  int r = RandomNext() % count;
  for (SongEntry* e = program_head; e; e = e->next)
    if (e->song >= 0 && !e->played && r-- == 0) {
      e->played = 1;
      return e;
    }
  return program_head;
}

void SetShuffle(int on) {
  if (on != shuffle)
    for (SongEntry* e = program_head; e; e = e->next) e->played = 0;
  shuffle = on;
  CheckItem(2270, on);
}

// --- Playback ------------------------------------------------------------------------------

int IsPlaying() {
  if (MidiDriver()) return midi.midi_state.load() == MIDI_PLAY;
  return PlayerMediaPlaying();
}

int IsStopped() {
  if (MidiDriver()) return midi.midi_state.load() == MIDI_STOP;
  return !PlayerMediaPlaying();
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
  if (program_count == 0) return;
  if (!current_entry) current_entry = program_head;
  if (!current_entry) return;
  ShowSongBlock(current_entry->position);
  if (MidiDriver()) {
    volume = 127;
    MidiSetVolume(127);
    MidiPlay(current_entry->song, 0);
  } else {
    PlayerMediaClose();
    PlayerMediaPlay(current_entry->name);
  }
  if (IsPlaying()) auto_play = AUTO_NEXT;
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
    PlayerMediaClose();
  }
  auto_play = AUTO_OFF;
}

void PlayNext() {
  current_entry = shuffle == 1 ? ShuffleEntry(current_entry) : NextEntry(current_entry);
  PlayCurrent();
}

void PlayPrevious() {
  current_entry = PreviousEntry(current_entry);
  PlayCurrent();
}

void PlayLast() {
  current_entry = PreviousEntry(program_head);
  PlayCurrent();
}

void ClearProgram() {
  StopPlayback();
  SongEntry* e = program_head;
  while (e) {
    SongEntry* next = e->next;
    PoolFree(e);
    e = next;
  }
  program_head = nullptr;
  current_entry = nullptr;
  program_count = 0;
  MidiFreeSongs(0);
  ClearBlocks();
  for (int i = 0; i < max_blocks; i++) SpawnBlock(-1);
  LoadSongText();
  DrawStatusLine1();
  DrawSongText();
}

void HandlePlayerInput() {
  InputPoll(1, 1);
  uint32_t bits = InputBits(INPUT_SELECT_KEYBOARD);
  if (bits & INPUT_DOWN) {
    volume = volume > 0 ? volume - 1 : 0;
    if (MidiDriver()) MidiSetVolume(volume);
  }
  if (bits & INPUT_UP) {
    volume = volume < 127 ? volume + 1 : 127;
    if (MidiDriver()) MidiSetVolume(volume);
  }
  uint32_t edges = bits & ~previous_input;
  previous_input = bits;
  if (edges & INPUT_RIGHT) PlayNext();
  if (edges & INPUT_LEFT) PlayPrevious();
  if (edges & INPUT_BUTTON1) PlayCurrent();
  if (edges & (INPUT_BUTTON1 << 1)) StopPlayback();
  if (MidiDriver() && (edges & 0x1080)) {
    uint8_t state = midi.midi_state.load();
    if (state == MIDI_PAUSE) MidiResume();
    else if (state == MIDI_PLAY) MidiPause();
  }
  if (auto_play != AUTO_OFF && IsStopped()) {
    if (auto_play == AUTO_NEXT) PlayNext();
    else if (auto_play == AUTO_RESTART) PlayCurrent();
  }
}
