// System exclusive messages sent in pieces (F0 … then continuation packets, the last ending in
// F7) reach the real devices as one message: the embedded synthesizer (rendered offline) acts on
// it, and an ALSA port gets one SYSEX event (the encoding checked directly: there is no
// sequencer here). Interrupted, unfinished and oversize piece sequences send nothing of theirs.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/midi_out_alsa.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/midi_out_sysex.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a sender hands a device: a long message, a short message, or a device reset.
struct Step {
  enum Kind { LONG, SHORT, RESET } kind;
  Bytes bytes;      // LONG
  DWORD message;    // SHORT
};
Step L(Bytes b) { return {Step::LONG, std::move(b), 0}; }
Step S(DWORD m) { return {Step::SHORT, {}, m}; }
Step R() { return {Step::RESET, {}, 0}; }

Bytes Filler(size_t n) { return Bytes(n, 0x01); }
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kHalfVolume = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7};
const Bytes kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kGmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

std::string Hex(const uint8_t* b, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(two, sizeof two, "%02x", b[i]);
    s += two;
  }
  return s;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> sent;  // the whole messages the device plays, in order
  float gain;                     // the synthesizer's gain afterwards (master volume)
  int channel_volume;             // channel 3's volume afterwards (20 before; a GS reset: 100)
};

std::vector<Case> Cases() {
  const std::string half = Hex(kHalfVolume), gs = Hex(kGsReset);
  return {
      {"whole", {L(kHalfVolume)}, {half}, 0.1f, 20},
      {"two pieces", {L({0xF0, 0x7F, 0x7F, 0x04}), L({0x01, 0x00, 0x40, 0xF7})}, {half}, 0.1f, 20},
      {"three pieces, the F7 alone",
       {L({0xF0, 0x7F, 0x7F}), L({0x04, 0x01, 0x00, 0x40}), L({0xF7})}, {half}, 0.1f, 20},
      {"a GS reset in two pieces",
       {L({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40}), L({0x00, 0x7F, 0x00, 0x41, 0xF7})}, {gs}, 0.2f,
       100},
      {"a channel message between the pieces goes out at once",
       {L({0xF0, 0x7F, 0x7F, 0x04}), S(0x4007B3), L({0x01, 0x00, 0x40, 0xF7})},
       {"b30740", half}, 0.1f, 64},
      {"a real-time byte inside goes out on its own",
       {L({0xF0, 0x7F, 0x7F, 0x04, 0xF8, 0x01}), L({0x00, 0x40, 0xF7})}, {"f8", half}, 0.1f, 20},
      {"two messages in one long message",
       {L(Join(kGmOn, kHalfVolume))}, {Hex(kGmOn), half}, 0.1f, 100},
      {"interrupted by a new message: only the new one",
       {L({0xF0, 0x7F, 0x7F, 0x04, 0x01}), L(kGmOn), L({0x00, 0x40, 0xF7})}, {Hex(kGmOn)}, 0.2f,
       100},
      {"interrupted by a channel message in a long message",
       {L({0xF0, 0x7F, 0x7F, 0x04, 0x01}), L({0xB3, 0x07, 0x30}), L({0x00, 0x40, 0xF7})},
       {"b30730"}, 0.2f, 48},
      {"unfinished, then a reset", {L({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00}), R(), L({0x40, 0xF7})},
       {}, 0.2f, 20},
      {"unfinished", {L({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40})}, {}, 0.2f, 20},
      {"a continuation with no start", {L({0x01, 0x00, 0x40, 0xF7})}, {}, 0.2f, 20},
      {"a first piece longer than the limit",
       {L(Join({0xF0, 0x7F}, Filler(MIDI_OUT_SYSEX_MAX))), L({0x00, 0x40, 0xF7})}, {}, 0.2f, 20},
      {"pieces as long as the limit together",
       {L({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40}), L(Filler(MIDI_OUT_SYSEX_MAX - 8)),
        L({0xF7})},
       {Hex(Join(Join({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40}, Filler(MIDI_OUT_SYSEX_MAX - 8)),
                 {0xF7}))},
       0.1f, 20},
      {"pieces longer than the limit together",
       {L({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40}), L(Filler(MIDI_OUT_SYSEX_MAX - 7)),
        L({0xF7})},
       {}, 0.2f, 20},
  };
}

// The message that follows every case: the device is ready for the next one.
const Bytes kQuarterVolume = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x20, 0xF7};

// ---- The embedded synthesizer ----

class SynthPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    midi_out_driver = &midi_out_fluidsynth_alsa;
    PlatSetAudioOptions("/usr/share/sounds/sf2/TimGM6mb.sf2", "");
    MidiOutSynthSetOffline(1);
    SynthDeviceSetVolume(0xFFFFFFFFu);
    ASSERT_EQ(MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    MidiOutSetMonitor(
        [](const uint8_t* b, int n, void* c) {
          ((std::vector<std::string>*)c)->push_back(Hex(b, (size_t)n));
        },
        &seen);
  }
  void TearDown() override {
    MidiOutSetMonitor(nullptr, nullptr);
    EXPECT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
    SynthDeviceSetVolume(0xFFFFFFFFu);  // the device keeps its volume from open to open
    MidiOutSynthSetOffline(0);
    PlatSetAudioOptions("", "");
    midi_out_driver = &midi_out_headless;
  }
  void Long(const Bytes& bytes) {
    MIDIHDR h;
    memset((void*)&h, 0, sizeof h);
    h.lpData = (char*)bytes.data();
    h.dwBufferLength = (DWORD)bytes.size();
    ASSERT_EQ(MidiOutPrepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(MidiOutLongMsg(out, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(MidiOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
  }
  fluid_synth_t* Synth() { return FluidHostSynth(MidiOutSynthHost()); }
  int ChannelVolume() {
    int value = -1;
    fluid_synth_get_cc(Synth(), 3, 7, &value);
    return value;
  }
  HMIDIOUT out = nullptr;
  std::vector<std::string> seen;
};

TEST_F(SynthPieces, PlaysOneMessageForThePiecesAndNothingOfABrokenSequence) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    MidiOutReset(out);
    SynthDeviceSetVolume(0xFFFFFFFFu);  // full gain again
    MidiOutShortMsg(out, 0x1407B3);     // channel 3 volume 20
    seen.clear();
    for (const Step& s : c.steps) {
      if (s.kind == Step::LONG) Long(s.bytes);
      if (s.kind == Step::SHORT) MidiOutShortMsg(out, s.message);
      if (s.kind == Step::RESET) MidiOutReset(out);
    }
    EXPECT_EQ(seen, c.sent);
    EXPECT_NEAR(fluid_synth_get_gain(Synth()), c.gain, 0.002f);
    EXPECT_EQ(ChannelVolume(), c.channel_volume);
    Long(kQuarterVolume);
    EXPECT_NEAR(fluid_synth_get_gain(Synth()), 0.05f, 0.002f);
  }
}

// ---- An ALSA port: the events its encoder makes of what the device delivers ----

struct AlsaCapture {
  snd_midi_event_t* encoder = nullptr;
  snd_midi_event_t* decoder = nullptr;
  std::vector<std::string> events;  // each event's bytes, as the port's receiver reads them
  AlsaCapture() {
    EXPECT_EQ(snd_midi_event_new(16, &encoder), 0);
    EXPECT_EQ(snd_midi_event_new(16, &decoder), 0);
    snd_midi_event_no_status(decoder, 1);  // every message with its status byte
  }
  ~AlsaCapture() {
    snd_midi_event_free(encoder);
    snd_midi_event_free(decoder);
  }
  void Send(const uint8_t* bytes, int length) {
    snd_seq_event_t ev;
    if (!AlsaEncode(encoder, bytes, length, &ev)) return;
    if (ev.type == SND_SEQ_EVENT_SYSEX) {
      EXPECT_EQ(ev.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_VARIABLE);
      events.push_back(Hex((const uint8_t*)ev.data.ext.ptr, ev.data.ext.len));
      return;
    }
    unsigned char out[16];
    snd_midi_event_reset_decode(decoder);
    const long n = snd_midi_event_decode(decoder, out, sizeof out, &ev);
    EXPECT_GT(n, 0);
    if (n > 0) events.push_back(Hex(out, (size_t)n));
  }
};

TEST(AlsaPieces, OneSysexEventForThePiecesAndNothingOfABrokenSequence) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    AlsaCapture port;
    MidiOutSysex* sysex = new MidiOutSysex{};
    BYTE running_status = 0;
    for (const Step& s : c.steps) {
      if (s.kind == Step::LONG) {
        MidiOutSysexFeed(sysex, s.bytes.data(), (uint32_t)s.bytes.size(),
                         [](const uint8_t* b, int n, void* p) { ((AlsaCapture*)p)->Send(b, n); },
                         &port);
      } else if (s.kind == Step::SHORT) {
        uint8_t bytes[3];
        const int n = MidiOutExpand(&running_status, s.message, bytes);
        port.Send(bytes, n);
      } else {
        MidiOutSysexClear(sysex);
      }
    }
    EXPECT_EQ(port.events, c.sent);
    delete sysex;
  }
}

// Whatever the pieces, only whole messages come out: a system exclusive message F0 … F7 with data
// bytes between, a real-time byte alone, or the rest of a long message from a status byte on.
TEST(SysexJoin, OnlyWholeMessagesComeOutOfAnyPieces) {
  MidiOutSysex* sysex = new MidiOutSysex{};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) & 0x7FFF;
  };
  const uint8_t alphabet[] = {0xF0, 0xF7, 0xF8, 0x90, 0x00, 0x7F, 0x41, 0x10};
  struct Out {
    int messages = 0;
    bool bad = false;
  } out;
  for (int round = 0; round < 5000; round++) {
    Bytes piece(1 + next() % 12);
    for (uint8_t& b : piece) b = alphabet[next() % sizeof alphabet];
    if (next() % 50 == 0) MidiOutSysexClear(sysex);
    MidiOutSysexFeed(sysex, piece.data(), (uint32_t)piece.size(),
                     [](const uint8_t* b, int n, void* c) {
                       Out* o = (Out*)c;
                       o->messages++;
                       bool whole = n >= 1;
                       if (whole && b[0] == 0xF0) {
                         whole = n >= 2 && b[n - 1] == 0xF7;
                         for (int i = 1; whole && i < n - 1; i++) whole = b[i] < 0x80;
                       } else if (whole && b[0] >= 0xF8) {
                         whole = n == 1;
                       } else if (whole) {
                         whole = b[0] >= 0x80 && b[0] != 0xF7;
                       }
                       o->bad |= !whole;
                     },
                     &out);
  }
  EXPECT_FALSE(out.bad);
  EXPECT_GT(out.messages, 100);
  delete sysex;
}

// What the encoder refuses: a system exclusive message without its F7 and a stray F7 would leave
// the receiver inside a message; bytes without a status make no event.
TEST(AlsaPieces, EncodesOnlyWholeMessages) {
  AlsaCapture port;
  struct Row {
    Bytes bytes;
    std::vector<std::string> events;
  };
  const Row rows[] = {
      {kGsReset, {Hex(kGsReset)}},
      {{0xF0, 0xF7}, {"f0f7"}},
      {{0xF0, 0x7E, 0x7F, 0x09, 0x01}, {}},
      {{0xF0}, {}},
      {{0xF7}, {}},
      {{0xF7, 0x01, 0x02}, {}},
      {{0x3C, 0x40}, {}},
      {{0x93, 0x3C, 0x40}, {"933c40"}},
      {{0xC5, 0x13}, {"c513"}},
      {{0xF8}, {"f8"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.bytes));
    port.events.clear();
    port.Send(r.bytes.data(), (int)r.bytes.size());
    EXPECT_EQ(port.events, r.events);
  }
  snd_seq_event_t ev;
  EXPECT_EQ(AlsaEncode(port.encoder, nullptr, 3, &ev), 0);
  EXPECT_EQ(AlsaEncode(port.encoder, kGsReset.data(), 0, &ev), 0);
}

}  // namespace
