// orvion-render gives the same events and the same WAV bytes on every run of one song, on both
// drivers, and delivers every system exclusive message of the song: its virtual clock never runs
// ahead of the buffers the synthesizer hands back.
#include <gtest/gtest.h>

#include <cstdio>

#include "midi/support/render_tool.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"

namespace {

using namespace rendertool;
using smf::Track;

// A Roland GS parameter change (device 16) with its checksum.
smf::Bytes GsParameter(uint8_t a1, uint8_t a2, uint8_t value) {
  const uint8_t sum = (uint8_t)((128 - ((0x40 + a1 + a2 + value) & 0x7F)) & 0x7F);
  return {0x41, 0x10, 0x42, 0x12, 0x40, a1, a2, value, sum, 0xF7};
}

struct SysexSong {
  smf::Bytes file;
  std::vector<std::string> sysex;  // each message as the device receives it, in hex
};

// 341 system exclusive messages among notes, about 3 s: a GS reset and 40 parameter changes at
// tick 0 (more than the timer driver's 32 long buffers), then one every 2 ticks, every fifth a
// Master Volume change, which a lost message would leave audible in the sound.
SysexSong MakeSysexSong() {
  SysexSong song;
  Track control, notes;
  auto add = [&](uint32_t delta, const smf::Bytes& body) {
    control.Sysex(delta, 0xF0, body);
    char hex[3];
    std::string line = "f0";
    for (uint8_t b : body) {
      snprintf(hex, sizeof hex, "%02x", b);
      line += hex;
    }
    song.sysex.push_back(line);
  };
  add(0, GsParameter(0x00, 0x7F, 0x00));
  for (int i = 0; i < 40; i++) add(0, GsParameter((uint8_t)(0x10 | (i & 15)), 0x15, (uint8_t)(i % 3)));
  for (int i = 0; i < 300; i++) {
    if (i % 5 == 0)
      add(2, {0x7F, 0x7F, 0x04, 0x01, 0x00, (uint8_t)(40 + (i * 7) % 88), 0xF7});
    else
      add(2, GsParameter((uint8_t)(0x10 | (i & 15)), 0x19, (uint8_t)((i * 13) % 128)));
  }
  control.End();
  notes.Program(0, 0, 0);
  for (int i = 0; i < 100; i++) notes.NoteOn(i ? 2 : 0, 0, 48 + (i * 5) % 36, 100).NoteOff(4, 0, 48 + (i * 5) % 36);
  notes.End(96);
  song.file = smf::File(1, 96, {control, notes});
  return song;
}

std::vector<std::string> Sysex(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& line : events) {
    const size_t comma = line.find(',');
    if (comma != std::string::npos && line.compare(comma + 1, 2, "f0") == 0)
      out.push_back(line.substr(comma + 1));
  }
  return out;
}

class RenderDeterminism : public ::testing::TestWithParam<const char*> {};

TEST_P(RenderDeterminism, EveryRunGivesTheSameEventsAndSoundWithEverySysex) {
  testfiles::TempDir dir;
  const SysexSong song = MakeSysexSong();
  ASSERT_TRUE(smf::WriteFile(dir / "sysex.mid", song.file));
  const std::string driver = std::string("--driver=") + GetParam();
  std::vector<std::string> first_events;
  std::vector<uint8_t> first_wav;
  for (int run = 0; run < 3; run++) {
    const std::string wav = dir / ("out" + std::to_string(run) + ".wav");
    const std::string csv = dir / ("out" + std::to_string(run) + ".csv");
    const ToolRun r = Render(dir, {driver, kSoundFont, "--wav=" + wav, "--events=" + csv,
                                   dir / "sysex.mid"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> events = Lines(csv);
    EXPECT_EQ(Sysex(events), song.sysex) << "run " << run;
    const Wav sound = ReadWav(wav);
    EXPECT_GT(sound.peak, 500);
    if (run == 0) {
      first_events = events;
      first_wav = sound.bytes;
    } else {
      EXPECT_EQ(events, first_events) << "run " << run;
      EXPECT_TRUE(sound.bytes == first_wav) << "run " << run << ": the WAV differs";
    }
  }
  // Without the WAV the clock runs fastest; the events are the same.
  const std::string csv = dir / "alone.csv";
  ASSERT_EQ(Render(dir, {driver, kSoundFont, "--events=" + csv, dir / "sysex.mid"}).status, 0);
  EXPECT_EQ(Lines(csv), first_events);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, RenderDeterminism, ::testing::Values("timer", "stream"));

}  // namespace
