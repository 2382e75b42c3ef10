// The records of the MIDI output module and the MCI sequencer module in the module table.
#include "engine/frame/engine.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"

// The MIDI record with the sequencer's and drivers' (output device back at the MIDI mapper) and
// the song table.
static void MidiModuleReset() {
  MidiResetState();
  SongTableReset();
}

static void MidiSelectOutputDevice(int device_id) { midi.midi_device_id = device_id; }

const ModuleEntry midi_module = {
    .name = "midi",
    .index = MOD_MIDI,
    .required = 0,
    .init = MidiInit,
    .terminate = MidiTerm,
    .reset = MidiModuleReset,
    .play_song = MidiPlay,
    .select_output_device = MidiSelectOutputDevice,
};

const ModuleEntry mci_module = {
    .name = "mci",
    .index = MOD_MCI,
    .required = 0,
    .init = MediaInit,
    .terminate = MediaTerm,
    .reset = MediaResetState,
    .mci_notify = MediaNotify,
};
