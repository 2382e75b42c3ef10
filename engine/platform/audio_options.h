// Process-wide audio options of the embedded synthesizers (the MIDI output device 0 and the MCI
// sequencer's own instance): which SoundFont they load, where their sound goes, which of
// FluidSynth's audio outputs plays it and the synthesizer's own settings. Set by the player's
// command-line words and its settings file before the MIDI modules start; the SoundFont may
// change while they run (SynthControl below).
#pragma once
#include <string>
#include <vector>

// Either argument may be null to leave that option as it is; an empty string restores the
// default (the SoundFont found in the standard places, the sound server through FluidSynth's
// audio drivers).
void PlatSetAudioOptions(const char* soundfont, const char* audio_file);

// The SoundFont named on the command line or chosen in the menu, taken as given (a missing
// file is the synthesizer's failure); null when none is named and the search decides.
const char* PlatAudioSoundFont();
// The WAV file that receives the synthesizers' sound in real time, or null for the sound server.
const char* PlatAudioFile();

// The SoundFont remembered from an earlier run: tried after the named one and skipped when the
// file is gone. Empty or null forgets it.
void PlatSetSavedSoundFont(const char* path);
std::string PlatSavedSoundFont();

// FluidSynth's audio output by its driver name ("pulseaudio", "alsa", "file", ...); empty: the
// first that starts of the built-in order.
void PlatSetAudioDriverName(const char* name);
std::string PlatAudioDriverName();

// The synthesizer's own settings, applied to every synthesizer opened from now on.
struct SynthOptions {
  bool reverb = true;
  bool chorus = true;
  int polyphony = 256;  // voices, 1..65535
  float gain = 0.2f;    // full volume; FluidSynth's default (louder clips)
};
void PlatSetSynthOptions(const SynthOptions& options);
SynthOptions PlatSynthOptions();

// Every option back to its default (tests: the headless binding's reset).
void PlatResetAudioOptions();

// What the synthesizer binding offers the player beyond the MIDI devices: finding and changing
// the SoundFont and naming its audio outputs. Null where no synthesizer is bound.
struct SynthControl {
  const char* name;
  // The SoundFont the next synthesizer would load. 1 with its path; 0 with a message naming
  // every place searched and how to install one.
  int (*FindSoundFont)(std::string* path, std::string* message);
  // Loads `path` into every open synthesizer; the notes playing go on and every channel keeps
  // its program. 1, or 0 with the reason, every synthesizer keeping its old SoundFont. Later
  // synthesizers load it too.
  int (*SwitchSoundFont)(const char* path, std::string* why);
  // The audio output names the synthesizer can play through.
  std::vector<std::string> (*AudioDrivers)();
  // Puts the options' reverb, chorus and polyphony into every open synthesizer at once.
  void (*ApplyOptions)();
  // Lets go of SoundFonts replaced while notes sounded, once the synthesizer is silent; called
  // by the UI thread now and then (every frame). Cheap when none waits.
  void (*Tidy)();
};
extern const SynthControl* synth_control;
extern const SynthControl synth_fluidsynth;
extern const SynthControl synth_headless;
