// MIDI output devices 1…: the ALSA sequencer ports that accept writes from other clients.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AlsaPort {
  int client, port;
  std::string name;  // "client name: port name"
};

// The writable ports, listed once per process (none when the sequencer cannot be opened).
const std::vector<AlsaPort>& AlsaPorts();

struct AlsaOut;
// Connects a port of ours to the given one; null on failure.
AlsaOut* AlsaOpen(const AlsaPort& port);
// Sends complete messages: a channel or system message, or a system exclusive message.
int AlsaSend(AlsaOut* out, const uint8_t* bytes, int length);
void AlsaClose(AlsaOut* out);
