// MIDI output device 0: the embedded General MIDI synthesizer, one FluidSynth instance shared by
// every open of the device. It behaves as a GM module: the universal Master Volume message sets
// its volume and GS, XG and GM resets act whatever device id they carry. A song's Master Volume
// lasts until a GM, GS or XG reset, a device reset or a device volume setting, each of which puts
// it back to full, so that it never carries over into the songs after it.
#pragma once
#include <cstdint>
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/wintypes.h"

// Opens (first open creates the synthesizer) and closes (last close deletes it). 1 / 0.
int SynthDeviceOpen();
void SynthDeviceClose();
// A complete channel message (status byte first) or a system exclusive message (F0 … F7).
void SynthDeviceSend(const uint8_t* bytes, int length);
// Device volume, left in the low 16 bits, right in the high 16 (their mean is used); the master
// volume goes back to full.
void SynthDeviceSetVolume(DWORD volume);
DWORD SynthDeviceVolume();
// All notes off and the sustain pedal up on every channel; the master volume back to full.
void SynthDeviceReset();

// Offline rendering (orvion-render): while on, the synthesizer the device opens has no audio
// output and its owner pulls the samples from MidiOutSynthHost().
void MidiOutSynthSetOffline(int on);
// While on, long messages to the synthesizer opened from now on come back (MOM_DONE) before
// midiOutLongMsg returns, on the sender's thread, instead of on the device's driver thread: a
// sender on a virtual clock (orvion-render) would run ahead of that thread and find no buffer
// free, and what was sent would depend on how the threads were scheduled. Default off.
void MidiOutSynthSetHandBackAtOnce(int on);
int MidiOutSynthHandBackAtOnce();
FluidHost* MidiOutSynthHost();

// The synthesizer's gain for a device volume (0..0xFFFF) and a master volume (0..16383): full
// volume is the options' gain (FluidSynth's default 0.2 unless set; louder clips); never 0, which would silence held notes for
// good.
float SynthDeviceGain(unsigned device_volume, unsigned master_volume);
