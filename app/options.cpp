// The player's command-line words: song file names, the -w switches, and the long words
// (--help, --version, --soundfont=PATH, --audio-file=PATH). Also the joining of the program's
// arguments into the engine's command line.
#include <cstdio>
#include <cstring>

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

// --- Arguments with blanks and absolute paths ------------------------------------------
// The engine splits its command line at blanks and takes words starting with '/' as switches,
// as the Windows player did, but file names with blanks and absolute paths are common here.
// Such an argument is kept whole in the stash and the command line carries a stand-in word:
// the byte 0x7F followed by the argument's index.

void PlayerClearStash() { player.words.stash_count = player.words.stash_used = 0; }

const char* PlayerStashArgument(const char* argument) {
  char* word = player.words.stash_word;
  size_t n = strlen(argument) + 1;
  if (player.words.stash_count >= STASH_SLOTS || player.words.stash_used + n > STASH_BYTES) {
    fprintf(stderr, "orvion: too many long arguments, ignored: %s\n", argument);
    return nullptr;
  }
  memcpy(player.words.stash_bytes + player.words.stash_used, argument, n);
  player.words.stash_offsets[player.words.stash_count] = player.words.stash_used;
  player.words.stash_used += (int)n;
  snprintf(word, sizeof player.words.stash_word, "\x7f%d", player.words.stash_count++);
  return word;
}

static const char* Stashed(const char* word) {
  if ((unsigned char)word[0] != 0x7F) return nullptr;
  int index = Decimal(word + 1);
  return index >= 0 && index < player.words.stash_count
             ? player.words.stash_bytes + player.words.stash_offsets[index]
             : nullptr;
}

// An absolute path: the engine takes a word starting with '/' as a switch, as Windows switches
// may start with a slash, unless it names an existing file. A word starting with '/' that holds
// another slash is a path whether the file exists or not ("/home/..." is no switch h); a plain
// "/f" stays the switch.
static bool AbsolutePath(const char* word) { return word[0] == '/' && strchr(word + 1, '/'); }

void PlayerBuildCommandLine(int argc, char** argv, char* line, int size) {
  int used = 0;
  line[0] = 0;
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (!*word) continue;
    bool blank = false;
    for (const char* p = word; *p && !blank; p++) blank = Separator((unsigned char)*p);
    if ((blank || AbsolutePath(word)) && !(word = PlayerStashArgument(word))) continue;
    int n = snprintf(line + used, (size_t)(size - used), used ? " %s" : "%s", word);
    if (n < 0 || used + n >= size) {
      fprintf(stderr, "orvion: command line too long, ignored from: %s\n", argv[i]);
      line[used] = 0;
      return;
    }
    used += n;
  }
}

// --- Long words ---------------------------------------------------------------------------

static void PrintUsage() {
  printf(
      "Usage: orvion [switches] [MIDI files]\n"
      "A MIDI jukebox: every song becomes a numbered block; click a block to play it.\n"
      "\n"
      "Player switches:\n"
      "  -wbN   keep at most N blocks in the scene (at most 80; 20 by default)\n"
      "  -wdN   play on MIDI output device N (from 0); otherwise the MIDI mapper\n"
      "  -weN   playback: 0 midiStream, 1 midiOut with the multimedia timer (default), 2 MCI\n"
      "  -wf    show the frame rate\n"
      "  -wp    start playing at once\n"
      "  -wr    shuffle\n"
      "  -wxN   window position x        -wyN   window position y\n"
      "Engine switches (a switch on by default turns off):\n"
      "  -l light (on)  -q 3D block view (on)  -s built-in sequencer (on; off: midiStream)\n"
      "  -e software 3D  -r prefer RGB  -o no 3D  -f full screen  -i flip  -m sprites in\n"
      "  system memory  -g Gouraud  -p perspective  -a linear filtering  -d dither\n"
      "  -h stippled alpha  -z z-buffer  -t reserved  -@ list texture formats\n"
      "  -+ rebuild the compiled scene  -bN bits per pixel  -xN width  -yN height\n"
      "Other options:\n"
      "  --soundfont=PATH   SoundFont of the built-in synthesizer\n"
      "  --audio-file=PATH  write the sound to a WAV file instead of the sound server\n"
      "  --help             this text        --version  the version\n"
      "The manual (Help > Manual, F1) describes every menu item and key.\n");
}

static void PrintVersion() { printf("Orvion v1.00 Quillon\n%s %s\n", VEKLIB_NAME, VEKLIB_VERSION); }

// The word up to its end (a separator or NUL), into buffer.
static void CopyWord(const char* word, char* buffer, size_t size) {
  size_t n = 0;
  while (word[n] && !Separator((unsigned char)word[n]) && n + 1 < size) n++;
  memcpy(buffer, word, n);
  buffer[n] = 0;
}

int PlayerLongWord(const char* word) {
  // A stand-in word brings the whole argument, blanks included.
  const char* whole = Stashed(word);
  if (whole) word = whole;
  if (word[0] != '-' || word[1] != '-') return 0;
  char text[SONG_NAME_MAX + 1];
  if (whole) snprintf(text, sizeof text, "%s", whole);
  else CopyWord(word, text, sizeof text);
  if (!strcmp(text, "--help")) {
    PrintUsage();
    player.words.player_exit_early = 1;
  } else if (!strcmp(text, "--version")) {
    PrintVersion();
    player.words.player_exit_early = 1;
  } else if (!strncmp(text, "--soundfont=", 12)) {
    PlatSetAudioOptions(text + 12, nullptr);
  } else if (!strncmp(text, "--audio-file=", 13)) {
    PlatSetAudioOptions(nullptr, text + 13);
  } else if (!strcmp(text, "--separate")) {  // taken by PlayerHandOff before start-up
  } else {
    fprintf(stderr, "orvion: unknown option %s (see --help)\n", text);
  }
  return 1;
}

// --- The option callback --------------------------------------------------------------------

void PlayerOptionWord(const char* word) {
  if (const char* whole = Stashed(word)) {
    // An argument with blanks: a long word or a song name, kept whole.
    if (whole[0] == '-' && whole[1] == '-') PlayerLongWord(word);
    else if (whole[0] != '-') AddSong(whole);
    return;
  }
  if (word[0] != '-') {
    char name[SONG_NAME_MAX + 1];
    CopyWord(word, name, sizeof name);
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
