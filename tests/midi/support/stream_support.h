// Shared pieces of the stream tests: reading MIDIEVENT records back out of a buffer, writing
// buffers of records by hand, and a fixture that runs the MIDI module's stream driver on the
// headless binding (virtual clock, recording output devices).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/stream_driver.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/platform.h"
#include "midi/support/smf_builder.h"
#include "midi/support/reports.h"

namespace streamtest {

inline uint32_t Word(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// One record as read back from a buffer.
struct Record {
  uint32_t offset;  // from the start of the buffer
  uint32_t delta;
  uint32_t stream_id;
  uint32_t event;
  std::vector<uint8_t> params;  // long records only
};

// Walks the records of `bytes` bytes; a record cut off by the end fails the test.
inline std::vector<Record> ReadRecords(const uint8_t* area, uint32_t bytes) {
  std::vector<Record> out;
  uint32_t at = 0;
  while (at < bytes) {
    EXPECT_LE(at + 12, bytes) << "record cut off at " << at;
    if (at + 12 > bytes) break;
    Record r{at, Word(area + at), Word(area + at + 4), Word(area + at + 8), {}};
    uint32_t size = 12;
    if (r.event & MEVT_F_LONG) {
      const uint32_t n = r.event & 0xFFFFFF;
      r.params.assign(area + at + 12, area + at + 12 + n);
      size = MidiEventLongSize(n);
    }
    out.push_back(r);
    at += size;
  }
  return out;
}

// Buffers of records written by hand, for the stream device's own tests.
struct Records {
  std::vector<uint8_t> bytes;
  void Put(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)(v >> (8 * i)));
  }
  Records& Short(uint32_t delta, uint32_t message) {
    Put(delta);
    Put(0);
    Put(message & 0xFFFFFF);
    return *this;
  }
  Records& Tempo(uint32_t delta, uint32_t microseconds) {
    Put(delta);
    Put(0);
    Put((uint32_t)MEVT_TEMPO << 24 | microseconds);
    return *this;
  }
  Records& Nop(uint32_t delta, uint32_t flags = 0) {
    Put(delta);
    Put(0);
    Put((uint32_t)MEVT_NOP << 24 | flags);
    return *this;
  }
  Records& Long(uint32_t delta, const std::vector<uint8_t>& data) {
    Put(delta);
    Put(0);
    Put(MEVT_F_LONG | (uint32_t)data.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    while (bytes.size() % 4) bytes.push_back(0xEE);
    return *this;
  }
};

// A MIDIHDR over its own storage.
struct Buffer {
  std::vector<char> data;
  MIDIHDR header{};
  explicit Buffer(const Records& records, uint32_t capacity = 0) {
    data.assign(records.bytes.begin(), records.bytes.end());
    if (capacity > data.size()) data.resize(capacity);
    header.lpData = data.data();
    header.dwBufferLength = (DWORD)data.size();
    header.dwBytesRecorded = (DWORD)records.bytes.size();
  }
};

// Messages the recording devices received, as hex, and their virtual arrival times in ms.
inline std::vector<std::string> Hex() { return HlMidiHexMessages(); }
inline std::vector<uint64_t> TimesMs() {
  std::vector<uint64_t> out;
  for (const HlMidiMessage& m : HlMidiMessages()) out.push_back(m.time_us / 1000);
  return out;
}

inline bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The MIDI module with the stream driver on the headless binding, after MidiInit.
class StreamDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH},
                      {"Headless Port", 0, MOD_MIDIPORT}});
    MidiResetState();
    engine.options &= ~OPT_MIDI_TIMER;
    midi.midi_device_id = -1;
    if (init_) {
      ASSERT_EQ(MidiInit(), 1);
    }
    HlClearRecord();
    HlMidiClearMessages();
  }
  void TearDown() override {
    MidiTerm();
    MidiFreeSongs(0);
    PlatformUseHeadless();  // a test may have put the stream on the real thread
    testmsg::RestoreReports();
  }
  // Loads an SMF image; returns its song number (-1 when it did not load).
  int Add(const smf::Bytes& image) {
    const int number = songs.song_count;
    return MidiLoadImage(image.data(), (uint32_t)image.size()) ? number : -1;
  }
  MidiSong* Song(int number) { return songs.song_table[number]; }
  bool init_ = true;
};

}  // namespace streamtest
