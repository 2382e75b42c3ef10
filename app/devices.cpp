// The player's words about devices and outputs: --list-devices and --audio-driver=NAME.
#include <cstdio>
#include <string>
#include <vector>

#include "app/player.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/midi_out.h"

// Answers two console questions: which MIDI output devices exist, and whether a given audio driver
// name is one the synthesizer offers. Both treat an absent driver record as an empty list, so
// neither needs one to be set.
void PlayerListDevices() {
  const int devices = midi_out_driver ? (int)midi_out_driver->GetNumDevs() : 0;
  printf("MIDI output devices (-wdN):\n");
  for (int d = 0; d < devices; d++) {
    char name[DEVICE_NAME_SIZE];
    MidiOutGetDevName((UINT)d, name, sizeof name);
    // The number is the N of -wdN; the player keeps it plus one, so -wd0 gives device_choice 1.
    printf("  %d  %s\n", d, name);
  }
  printf("Without -wd the MIDI mapper plays (device 0).\n");
}

int PlayerCheckAudioDriver(const char* name) {
  const std::vector<std::string> names =
      synth_control && synth_control->AudioDrivers ? synth_control->AudioDrivers()
                                                   : std::vector<std::string>{};
  bool known = names.empty();  // nothing to check against
  for (const std::string& n : names) known = known || n == name;
  // An empty name is refused even when there is no list to compare with.
  if (!known || !*name) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    fprintf(stderr, "orvion: unknown audio driver \"%s\"; available: %s\n", name, list.c_str());
    return 0;
  }
  return 1;
}

