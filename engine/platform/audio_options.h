// Process-wide audio options of the embedded synthesizers (the MIDI output device 0 and the MCI
// sequencer's own instance): which SoundFont they load and where their sound goes. Set by the
// player's `--soundfont=PATH` and `--audio-file=PATH` words before the MIDI modules start.
#pragma once

// Either argument may be null to leave that option as it is; an empty string restores the
// default (the Debian GM SoundFont, the sound server through FluidSynth's audio drivers).
void PlatSetAudioOptions(const char* soundfont, const char* audio_file);

// The audio driver the synthesizers' sound goes through (a FluidSynth audio driver name, e.g.
// "pulseaudio" or "alsa"), set by the player's --audio-driver; null or "" restores the default.
void PlatSetAudioDriver(const char* name);
// The driver set, or null for the default.
const char* PlatAudioDriver();

// The SoundFont to load: the one set, else /usr/share/sounds/sf2/default-GM.sf2.
const char* PlatAudioSoundFont();
// The WAV file that receives the synthesizers' sound in real time, or null for the sound server.
const char* PlatAudioFile();
