// The two text panels: the status panel (play state, time, driver figures and volume; program
// number, program size and file name) and the song-text panel (the title, wrapped over three
// lines).
//
// Text encoding: the song text keeps the bytes of the file name and the title. Its encoding is
// decided when it is drawn (DetectTextEncoding): CP932 text wraps by the lead-byte rule, text in
// another encoding at the same 50-byte budget without splitting a character. The file name of
// status line 1 is drawn the same way.
#include <cstring>

#include "app/player.h"
#include "engine/display/text.h"
#include "engine/display/texture.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/stream_driver.h"
#include "engine/platform/locale.h"

// TRANSLATORS: the play state at the start of the status line: five ASCII characters, as the
// line's figures stand in fixed columns.
static const char* const state_names[3] = {PLAT_TEXT(" STOP"), PLAT_TEXT(" PLAY"),
                                           PLAT_TEXT("PAUSE")};

enum : DWORD { TEXT_WHITE = 0xFFFFFFFF };

const char* StatusLine0() { return player.status.status_line0; }
const char* StatusLine1() { return player.status.status_line1; }

void CreatePanels() {
  player.status.status_texture = textures.texture_count;
  SetTextureKind(TEXTURE_KIND_SPRITE);
  CreateTextSurface(256, 20, 1, 0);
  CreateTextSurface(256, 30, 1, 0);
  player.status.status_panel = CreateObject(OBJ_SPRITE | OBJ_VISIBLE);
  if (player.status.status_panel) {
    SetObjectSprite(player.status.status_panel, 256, 20, 0, 0, 256, 20);
    SetObjectTexture(player.status.status_panel, player.status.status_texture, 0);
    SetObjectPosition(player.status.status_panel, 0, -54, 0);
  }
  player.status.song_panel = CreateObject(OBJ_SPRITE | OBJ_VISIBLE);
  if (player.status.song_panel) {
    SetObjectSprite(player.status.song_panel, 256, 30, 0, 0, 256, 30);
    SetObjectTexture(player.status.song_panel, player.status.status_texture + 1, 0);
    SetObjectPosition(player.status.song_panel, 0, 47, 0);
  }
}

unsigned PlayTimeSeconds() {
  if (IsStopped()) return 0;
  switch (player.songs.driver) {
    // The time since the song started, less its pauses, through its tempo changes and loops.
    case DRIVER_STREAM:
    case DRIVER_TIMER: return (unsigned)(MidiPlayTimeMs() / 1000);
    default: return (unsigned)MediaPositionMs(MEDIA_SLOT_SEQUENCER) / 1000;
  }
}

void DrawStatusLine0() {
  unsigned s = PlayTimeSeconds();
  int m = (int)(s / 60), r = (int)(s % 60);
  uint8_t state = midi.midi_state.load();
  const char* name = PlatTranslate(state_names[state < 3 ? state : 0]);
  switch (player.songs.driver) {
    case DRIVER_STREAM:
      FormatTextf(player.status.status_line0, sizeof player.status.status_line0,
                  "%s%4d:%02d%3d Vol:%3d [mStream]", name, m, r, (int)streaming.queued_buffers.load(),
                  player.songs.volume);
      break;
    case DRIVER_TIMER:
      FormatTextf(player.status.status_line0, sizeof player.status.status_line0,
                  "%s%4d:%02d%8d%5d Vol:%3d", name, m, r, (int)sequencer.tick_count.load(),
                  (int)sequencer.ticks_per_second.load(), player.songs.volume);
      break;
    default:
      FormatTextf(player.status.status_line0, sizeof player.status.status_line0,
                  "%s%4d:%02d [MCI MIDI SEQUENCER]",
                  PlatTranslate(state_names[IsPlaying() ? 1 : 0]), m, r);
  }
  // The song's length at the end of the line, where it moves none of the fields before it.
  const int64_t length = PlayerSongLengthMs();
  if (length >= 0) {
    const size_t used = strlen(player.status.status_line0);
    const int64_t seconds = length / 1000;
    FormatTextf(player.status.status_line0 + used, sizeof player.status.status_line0 - used,
                " /%d:%02d", (int)(seconds / 60), (int)(seconds % 60));
  }
  DrawSurfaceTextAs(player.status.status_texture, 0, 0, 0, TEXT_WHITE, 0,
                    player.status.status_line0, TEXT_ASCII);
}

// The status panel's width and the band of line 1 in it, pixels.
enum : int { PANEL_WIDTH = 256, LINE1_TOP = 10, LINE1_BOTTOM = 20 };

// The part of the name that line 1 shows after its prefix: the whole name when it fits both the
// line buffer (`budget` bytes) and the panel (`room` pixels), else its end behind "...", cut on
// a character boundary, so that the file's own name stays in view.
static void FitName(const char* name, size_t length, TextEncoding encoding, size_t budget,
                    int room, char* shown) {
  if (length <= budget && TextWidth(0, name, encoding) <= room) {
    memcpy(shown, name, length + 1);
    return;
  }
  size_t keep = budget - 3, start = 0;
  room -= TextWidth(0, "...", TEXT_ASCII);
  while (start < length && (length - start > keep || TextWidth(0, name + start, encoding) > room))
    start += (size_t)TextCharLength(name + start, length - start, encoding);
  memcpy(shown, "...", 3);
  memcpy(shown + 3, name + start, length - start + 1);
}

void DrawStatusLine1() {
  int number = player.songs.current_entry ? player.songs.current_entry->position + 1 : 0;
  const char* name = player.songs.current_entry ? player.songs.current_entry->name : "";
  size_t length = strlen(name);
  TextEncoding encoding = DetectTextEncoding(name, length);
  char prefix[STATUS_LINE_SIZE];
  int prefix_length =
      FormatTextf(prefix, sizeof prefix, "%3d/%3d ", number, player.songs.program_count);
  char shown[STATUS_LINE_SIZE];
  FitName(name, length, encoding, STATUS_LINE_SIZE - 1 - (size_t)prefix_length,
          PANEL_WIDTH - TextWidth(0, prefix, TEXT_ASCII), shown);
  FormatTextf(player.status.status_line1, sizeof player.status.status_line1, "%s%-39s", prefix,
              shown);
  // The opaque background covers only the cells of the text: clear the whole band first, so
  // that nothing of a longer line before stays behind this one.
  int texture = player.status.status_texture;
  RECT band = {0, LINE1_TOP, PANEL_WIDTH, LINE1_BOTTOM};
  if (texture >= 0 && texture < TEXTURE_MAX)
    FillSurface(textures.texture_surfaces[texture], 0, &band);
  DrawSurfaceTextAs(texture, 0, LINE1_TOP, 0, TEXT_WHITE, 0, player.status.status_line1,
                    encoding);
}

void LoadSongText() {
  if (!player.songs.current_entry) {
    player.status.song_text[0] = 0;
    return;
  }
  // The name, cut to the buffer on a character boundary.
  const char* name = player.songs.current_entry->name;
  size_t length = strlen(name);
  size_t keep = TextFitPrefix(name, length, SONG_TEXT_SIZE - 1, DetectTextEncoding(name, length));
  memcpy(player.status.song_text, name, keep);
  player.status.song_text[keep] = 0;
  LoadSongTitle(player.status.song_text, player.songs.current_entry->song);
}

// A variable-length number within [p, end); null when it runs past the end.
static const uint8_t* ReadNumber(const uint8_t* p, const uint8_t* end, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    if (p >= end) return nullptr;
    uint8_t b = *p++;
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return p;
    }
  }
  *value = v;  // a fifth byte would not fit 28 bits: the number ends after four
  return p;
}

void LoadSongTitle(char* buffer, int n) {
  if (n < 0 || n >= MIDI_MAX_SONGS) return;
  const MidiSong* song = songs.song_table[n];
  if (!song || song->track_count == 0 || !song->tracks) return;
  const MidiTrack& track = song->tracks[0];
  if (!track.start || track.length == 0) return;
  const uint8_t* p = track.start;
  const uint8_t* end = track.start + track.length;
  uint8_t running = 0;
  while (p < end) {
    uint32_t delta;
    if (!(p = ReadNumber(p, end, &delta)) || p >= end) return;
    uint8_t b = *p;
    if (b == 0xF0 || b == 0xF7) {
      uint32_t length;
      if (!(p = ReadNumber(p + 1, end, &length))) return;
      if (length > (uint32_t)(end - p)) return;
      p += length;
    } else if (b == 0xFF) {
      if (end - p < 2) return;
      uint8_t type = p[1];
      uint32_t length;
      if (!(p = ReadNumber(p + 2, end, &length))) return;
      if (type == 0x03) {
        // Copy what the track holds of the name, at most 255 bytes.
        uint32_t available = (uint32_t)(end - p);
        uint32_t copy = length < 255 ? length : 255;
        if (copy > available) copy = available;
        memcpy(buffer, p, copy);
        buffer[copy] = 0;
        return;
      }
      if (type == 0x2F) return;
      if (length > (uint32_t)(end - p)) return;
      p += length;
    } else {
      uint8_t status = b;
      int counted = 0;  // the status byte is in the data
      if (b & 0x80) {
        running = b;
        counted = 1;
      } else {
        status = running;
      }
      int size = (status >= 0xC0 && status <= 0xDF) ? 2 : 3;
      // Under running status the event's bytes are its data bytes only.
      int step = counted ? size : size - 1;
      if (step > end - p) return;
      p += step;
    }
  }
}

int WrapSongText(const char* text, int* starts, int* lengths, int max_lines) {
  size_t length = strlen(text);
  TextEncoding encoding = DetectTextEncoding(text, length);
  const uint8_t* p = (const uint8_t*)text;
  int lines = 0;
  size_t i = 0;
  while (i < length && lines < max_lines) {
    size_t start = i, n = 0;
    if (encoding == TEXT_CP932 || encoding == TEXT_ASCII) {
      // The lead-byte rule: a byte in 0x80-0x9F or 0xE0-0xFF that is not a second half starts
      // a double-byte character; a line ending right after a lead byte takes its second half.
      bool second = false, last_was_lead = false;
      while (i < length && n < SONG_TEXT_LINE_BYTES) {
        uint8_t b = p[i];
        last_was_lead = !second && ((b >= 0x80 && b <= 0x9F) || b >= 0xE0);
        second = last_was_lead;
        i++, n++;
      }
      if (last_was_lead && i < length) i++, n++;
    } else {
      // Whole characters: one that begins within the budget is completed.
      while (i < length && n < SONG_TEXT_LINE_BYTES) {
        size_t c = (size_t)TextCharLength(text + i, length - i, encoding);
        i += c, n += c;
      }
    }
    starts[lines] = (int)start;
    lengths[lines] = (int)n;
    lines++;
  }
  return lines;
}

void DrawSongText() {
  int song_texture = player.status.status_texture + 1;
  FillSurface(song_texture < TEXTURE_MAX ? textures.texture_surfaces[song_texture] : nullptr, 0, nullptr);
  if (!player.status.song_text[0]) return;
  TextEncoding encoding =
      DetectTextEncoding(player.status.song_text, strlen(player.status.song_text));
  int starts[8], lengths[8];
  int lines = WrapSongText(player.status.song_text, starts, lengths, 8);
  for (int k = 0; k < lines; k++) {
    char line[SONG_TEXT_LINE_BYTES + 8];
    memcpy(line, player.status.song_text + starts[k], (size_t)lengths[k]);
    line[lengths[k]] = 0;
    DrawSurfaceTextAs(player.status.status_texture + 1, 0, 10 * k, 0, TEXT_WHITE, 0, line,
                      encoding);
  }
}
