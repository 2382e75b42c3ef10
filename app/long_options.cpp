// The long option table, its handlers and the --help text made from it.
#include "app/long_options.h"

#include <cstdio>
#include <cstring>

#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/locale.h"

// Keeps the long options as data: a row joins a name to its handler, its help group and text, and
// where needed a check of the value. FindLongOption turns a name into a row number, and
// PrintPlayerUsage walks the same rows to write the help, so a new row is found and listed without
// further code. The handlers are thin: they print, pass their value on to the audio options, or
// set a mark in the player's state.
static void OptionHelp(const char*) { PrintPlayerUsage(); }
static void OptionVersion(const char*) { printf("Orvion v1.00 Quillon\n%s %s\n", VEKLIB_NAME, VEKLIB_VERSION); }
static void OptionSoundFont(const char* value) { PlatSetAudioOptions(value, nullptr); }
static void OptionAudioFile(const char* value) { PlatSetAudioOptions(nullptr, value); }
static void OptionAudioDriver(const char* value) { PlatSetAudioDriverName(value); }
static void OptionListDevices(const char*) { PlayerListDevices(); }
// Sets a mark only; the hand-off to a running player is what heeds it.
static void OptionSeparate(const char*) { player.words.separate = 1; }

// A row's number stands for the option elsewhere: StashEntry keeps it as its kind, beside the
// negative STASH_SONG and STASH_UNKNOWN, which no row number can equal. Within a group, --help
// lists the rows in this order. A row without a check gets null from the struct's default.
const LongOption player_long_options[] = {
    {"soundfont", "PATH", OptionSoundFont, LONG_GROUP_SOUND, 0,
     PLAT_TEXT("SoundFont of the built-in synthesizer")},
    {"audio-file", "PATH", OptionAudioFile, LONG_GROUP_SOUND, 0,
     PLAT_TEXT("write the sound to a WAV file instead of the sound server")},
    {"audio-driver", "NAME", OptionAudioDriver, LONG_GROUP_SOUND, 0,
     PLAT_TEXT("the synthesizer's audio driver (e.g. pulseaudio, alsa, jack)"),
     PlayerCheckAudioDriver},
    {"list-devices", nullptr, OptionListDevices, LONG_GROUP_SOUND, 1,
     PLAT_TEXT("list the MIDI output devices")},
    {"separate", nullptr, OptionSeparate, LONG_GROUP_SESSION, 0,
     PLAT_TEXT("start a player of its own, not joining one already running")},
    {"help", nullptr, OptionHelp, LONG_GROUP_INFO, 1, PLAT_TEXT("this text")},
    {"version", nullptr, OptionVersion, LONG_GROUP_INFO, 1, PLAT_TEXT("the player's and the engine's version")},
};
const int player_long_option_count = (int)(sizeof player_long_options / sizeof player_long_options[0]);

int FindLongOption(const char* name, unsigned length) {
  for (int row = 0; row < player_long_option_count; row++) {
    const char* n = player_long_options[row].name;
    // The name need not end in NUL, so the lengths are compared first: soundfont=PATH with length
    // 9 finds the first row, while sound with length 5 finds none. Equal lengths also keep memcmp
    // inside the table's name.
    if (strlen(n) == length && !memcmp(n, name, length)) return row;
  }
  return -1;
}

// Indexed by LONG_GROUP_..., so the titles must follow the order of the enum; a group added
// without a title would leave a null pointer here.
static const char* const long_group_titles[LONG_GROUPS] = {PLAT_TEXT("Sound:"), PLAT_TEXT("Session:"),
                                                            PLAT_TEXT("Information:")};

void PrintPlayerUsage() {
  fputs(PlatTranslate(
      "Usage: orvion [switches] [options] [--] [MIDI files]\n"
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
      "  -+ rebuild the compiled scene  -bN bits per pixel  -xN width  -yN height\n"),
        stdout);
  for (int group = 0; group < LONG_GROUPS; group++) {
    printf("%s\n", PlatTranslate(long_group_titles[group]));
    for (int row = 0; row < player_long_option_count; row++) {
      const LongOption& o = player_long_options[row];
      // Each group goes over the whole table, so rows of different groups may be mixed.
      if (o.group != group) continue;
      char left[48];
      if (o.value_name) snprintf(left, sizeof left, "--%s=%s", o.name, o.value_name);
      else snprintf(left, sizeof left, "--%s", o.name);
      // The widest left part, --audio-driver=NAME, has 19 characters and is padded to 22; one
      // longer than 22 would push its help text out of line.
      printf("  %-22s %s\n", left, PlatTranslate(o.help));
    }
  }
  fputs(PlatTranslate(
      "A long option's value follows '=' or comes as the next argument (--soundfont PATH).\n"
      "After --, every argument is a song, even one starting with '-'.\n"
      "The manual (Help > Manual, F1) describes every menu item and key.\n"),
        stdout);
}
