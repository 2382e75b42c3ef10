// MIDI output devices 1…: the ALSA sequencer ports that accept writes from other clients, kept
// up to date from the System Announce port while the program runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AlsaPort {
  int client, port;
  std::string name;  // "client name: port name"
};

// The writable ports as last listed: at the first call, and again after the system announced a
// port or client coming or going (none when the sequencer cannot be opened).
std::vector<AlsaPort> AlsaPorts();
// `changed` is called on the sequencer's listening thread after each new listing that differs
// from the one before; null stops the calls. The thread starts with the first routine given
// and only where the sequencer opens.
void AlsaSetPortsChanged(void (*changed)());

struct AlsaOut;
// Connects a port of ours to the given one; null on failure.
AlsaOut* AlsaOpen(const AlsaPort& port);
// Sends complete messages: a channel or system message, or a system exclusive message.
int AlsaSend(AlsaOut* out, const uint8_t* bytes, int length);

// The sequencer event for one complete message, as AlsaSend sends it: a system exclusive message
// F0 … F7 as one SYSEX event pointing at the bytes, any other message through the port's
// encoder. 0, with nothing to send, for a system exclusive message without its F7, a stray F7 or
// bytes the encoder makes no event of.
struct snd_midi_event;
struct snd_seq_event;
int AlsaEncode(snd_midi_event* encoder, const uint8_t* bytes, int length, snd_seq_event* ev);
void AlsaClose(AlsaOut* out);
