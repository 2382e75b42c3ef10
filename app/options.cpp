// The player's command-line words: song file names, the -w switches and the long options; the
// joining of the program's arguments into the engine's command line; and the check of the long
// options that answers --help and --version and refuses unknown ones before any window opens.
#include <cstdio>
#include <cstring>

#include "app/long_options.h"
#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/midi_out.h"

static bool Separator(unsigned char c) { return c >= 1 && c <= 32; }

// Decimal-integer semantics: an optional sign, digits up to the first other byte, 0 for none.
static int Decimal(const char* p) {
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  unsigned v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + (unsigned)(*p++ - '0');
  return negative ? -(int)v : (int)v;
}

// --- The stash ------------------------------------------------------------------------------
// The engine splits its command line at blanks and takes words starting with '-' or '/' as
// switches, as the Windows player did. Song names may hold blanks, start with '/' (absolute
// paths) or, after "--", with '-'; long options carry values of any bytes. Such an argument is
// kept whole in the stash and the command line carries a stand-in word: the byte 0x7F followed
// by the entry's index. The stash points at the arguments (argv lives as long as the process),
// so a name of any length costs one slot.

void PlayerClearStash() {
  player.words.stash_count = 0;
  player.words.stash_songs = 0;
  player.words.songs_left_out = 0;
}

static const char* Stash(const char* text, int kind) {
  if (player.words.stash_count >= STASH_SLOTS) return nullptr;
  player.words.stash[player.words.stash_count] = {text, kind};
  snprintf(player.words.stash_word, sizeof player.words.stash_word, "\x7f%d",
           player.words.stash_count++);
  return player.words.stash_word;
}

// The stash entry of a stand-in word, or none.
static const StashEntry* Stashed(const char* word) {
  if ((unsigned char)word[0] != 0x7F) return nullptr;
  int index = Decimal(word + 1);
  return index >= 0 && index < player.words.stash_count ? &player.words.stash[index] : nullptr;
}

// An absolute path: the engine takes a word starting with '/' as a switch, as Windows switches
// may start with a slash. A word starting with '/' that holds another slash is a path whether
// the file exists or not ("/home/..." is no switch h); a plain "/f" stays the switch.
static bool AbsolutePath(const char* word) { return word[0] == '/' && strchr(word + 1, '/'); }

static bool Append(char* line, int size, int* used, const char* word) {
  int n = snprintf(line + *used, (size_t)(size - *used), *used ? " %s" : "%s", word);
  if (n < 0 || *used + n >= size) {
    line[*used] = 0;
    return false;
  }
  *used += n;
  return true;
}

void PlayerBuildCommandLine(int argc, char** argv, char* line, int size) {
  int used = 0;
  line[0] = 0;
  bool switches = true;  // until "--"
  const char* first_left_out = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (!*word) continue;
    const char* put = word;
    if (switches && !strcmp(word, "--")) {
      switches = false;
      continue;
    } else if (switches && word[0] == '-' && word[1] == '-') {
      // A long option: its row and value (after '=', or the next argument when the row takes
      // one), or the whole word when no row has the name (the check reports it).
      const char* equals = strchr(word, '=');
      unsigned length = (unsigned)(equals ? equals - (word + 2) : strlen(word + 2));
      int row = FindLongOption(word + 2, length);
      if (row < 0) {
        put = Stash(word, STASH_UNKNOWN);
      } else {
        const char* value = equals ? equals + 1 : nullptr;
        if (!equals && player_long_options[row].value_name && i + 1 < argc) value = argv[++i];
        put = Stash(value, row);
      }
    } else if (switches && (word[0] == '-' || (word[0] == '/' && !AbsolutePath(word)))) {
      put = word;  // an engine switch or a player word, as the engine has always read them
    } else {
      // A song name, whatever its bytes, as long as the song table has room.
      if (player.words.stash_songs >= ARGUMENT_SONGS_MAX) {
        if (!player.words.songs_left_out++) first_left_out = word;
        continue;
      }
      put = Stash(word, STASH_SONG);
      if (put) player.words.stash_songs++;
    }
    if (!put) {
      fprintf(stderr, "orvion: too many arguments, ignored from: %s\n", word);
      break;
    }
    if (!Append(line, size, &used, put)) {
      fprintf(stderr, "orvion: command line too long, ignored from: %s\n", word);
      break;
    }
  }
  if (player.words.songs_left_out)
    fprintf(stderr, "orvion: the player holds %d songs; %d more songs left out, from: %s\n",
            ARGUMENT_SONGS_MAX, player.words.songs_left_out, first_left_out);
}

// --- Long options ----------------------------------------------------------------------------

// A long option word of the command line: its row (-1 unknown), its value (null for none) and
// its name for messages. A word in the line itself runs up to a separator; `buffer` holds it.
struct LongWord {
  int row;
  const char* value;
  char name[64];
};

// False when the word is no long option ("--" alone is none either).
static bool ReadLongWord(const char* word, LongWord* out, char* buffer, size_t size) {
  const StashEntry* entry = Stashed(word);
  const char* text = word;
  if (entry) {
    if (entry->kind >= 0) {
      out->row = entry->kind;
      out->value = entry->text;
      snprintf(out->name, sizeof out->name, "--%s", player_long_options[entry->kind].name);
      return true;
    }
    if (entry->kind != STASH_UNKNOWN) return false;
    text = entry->text;
  } else {
    size_t n = 0;
    while (word[n] && !Separator((unsigned char)word[n]) && n + 1 < size) n++;
    memcpy(buffer, word, n);
    buffer[n] = 0;
    text = buffer;
  }
  if (text[0] != '-' || text[1] != '-' || !text[2]) return false;
  const char* equals = strchr(text, '=');
  unsigned length = (unsigned)(equals ? equals - (text + 2) : strlen(text + 2));
  out->row = FindLongOption(text + 2, length);
  out->value = equals ? equals + 1 : nullptr;
  snprintf(out->name, sizeof out->name, "--%.*s", (int)(length < 60 ? length : 60), text + 2);
  return true;
}

int PlayerCheckWords(const char* line) {
  const char* p = line ? line : "";
  char buffer[SONG_NAME_MAX + 1];
  while (*p) {
    while (Separator((unsigned char)*p)) p++;
    if (!*p) break;
    LongWord w;
    if (ReadLongWord(p, &w, buffer, sizeof buffer)) {
      const LongOption* o = w.row >= 0 ? &player_long_options[w.row] : nullptr;
      if (!o) {
        fprintf(stderr, "orvion: unknown option %s; see orvion --help\n", w.name);
        return 2;
      }
      if (o->value_name && !w.value) {
        fprintf(stderr, "orvion: option %s needs a value; see orvion --help\n", w.name);
        return 2;
      }
      if (!o->value_name && w.value) {
        fprintf(stderr, "orvion: option %s takes no value; see orvion --help\n", w.name);
        return 2;
      }
      if (o->check && !o->check(w.value)) return 2;
      if (o->answers_early) {
        o->handler(nullptr);
        return 0;
      }
    }
    while (*p && !Separator((unsigned char)*p)) p++;
  }
  return -1;
}

int PlayerLongWord(const char* word) {
  LongWord w;
  char buffer[SONG_NAME_MAX + 1];
  if (!ReadLongWord(word, &w, buffer, sizeof buffer)) return 0;
  // Unknown options and missing values were reported by the check before start-up; the
  // options that answer early ended the player there.
  if (w.row < 0) return 1;
  const LongOption& o = player_long_options[w.row];
  if (o.answers_early || (o.value_name != nullptr) != (w.value != nullptr)) return 1;
  o.handler(w.value);
  return 1;
}

// --- The option callback --------------------------------------------------------------------

void PlayerOptionWord(const char* word) {
  if (const StashEntry* entry = Stashed(word)) {
    if (entry->kind == STASH_SONG) AddSong(entry->text);
    else PlayerLongWord(word);
    return;
  }
  if (word[0] != '-') {
    char name[SONG_NAME_MAX + 1];
    size_t n = 0;
    while (word[n] && !Separator((unsigned char)word[n]) && n < SONG_NAME_MAX) n++;
    memcpy(name, word, n);
    name[n] = 0;
    AddSong(name);
    return;
  }
  if (word[1] == '-') {
    PlayerLongWord(word);
    return;
  }
  if ((word[1] | 0x20) != 'w' || word[2] == 0 || Separator((unsigned char)word[2])) return;
  int n = Decimal(word + 3);
  switch (word[2] | 0x20) {
    case 'b':
      player.settings.max_blocks = n > MAX_BLOCKS_LIMIT ? MAX_BLOCKS_LIMIT : n < 0 ? 0 : n;
      break;
    case 'd': {
      int devices = midi_out_driver ? (int)midi_out_driver->GetNumDevs() : 0;
      player.settings.device_choice = (n >= 0 && n + 1 <= devices) ? n + 1 : 0;
      break;
    }
    case 'e': player.songs.driver = (n >= 0 && n <= 2) ? n : 0; break;
    case 'f': player.settings.fps_display = 1; break;
    case 'p': player.songs.auto_play = AUTO_NEXT; break;
    case 'r': player.songs.shuffle = 1; break;
    case 'x': player.settings.window_x = n; break;
    case 'y': player.settings.window_y = n; break;
    default: break;
  }
}
