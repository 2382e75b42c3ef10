// The MIDI stream device on the virtual clock: record timing under tempo and time division,
// running status, pause, stop, restart, buffers handed back, position, and argument errors.
#include <gtest/gtest.h>

#include <list>
#include <thread>

#include "midi/support/stream_support.h"

using namespace streamtest;

namespace {

struct Callback {
  UINT message;
  MIDIHDR* header;
  DWORD offset;
  std::thread::id thread;
};

class StreamDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH}});
    UINT device = MIDI_MAPPER;
    ASSERT_EQ(MidiStreamOpen(&stream_, &device, 1, OnCallback, (uintptr_t)this, CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
  }
  void TearDown() override {
    if (stream_) {
      EXPECT_EQ(MidiStreamClose(stream_), MMSYSERR_NOERROR);
    }
  }
  static void OnCallback(HMIDIOUT, UINT message, uintptr_t instance, uintptr_t p1, uintptr_t) {
    auto* self = (StreamDeviceTest*)instance;
    MIDIHDR* h = (MIDIHDR*)p1;
    std::lock_guard<std::mutex> g(self->lock_);
    self->calls_.push_back({message, h, h ? h->dwOffset : 0, std::this_thread::get_id()});
  }
  void Queue(Buffer* b) {
    ASSERT_EQ(MidiStreamPrepareHeader(stream_, &b->header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(MidiStreamOut(stream_, &b->header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
  }
  void SetTimeDiv(DWORD div) {
    MIDIPROPTIMEDIV p = {sizeof p, div};
    ASSERT_EQ(MidiStreamProperty(stream_, (BYTE*)&p, MIDIPROP_SET | MIDIPROP_TIMEDIV),
              MMSYSERR_NOERROR);
  }
  DWORD PositionMs() {
    MMTIME t{};
    t.wType = TIME_MS;
    EXPECT_EQ(MidiStreamPosition(stream_, &t, sizeof t), MMSYSERR_NOERROR);
    return t.u.ms;
  }
  int Done() {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const Callback& c : calls_) n += c.message == MOM_DONE;
    return n;
  }
  // Buffers outlive the stream: the fixture closes it in TearDown.
  Buffer& Make(const Records& r, uint32_t capacity = 0) { return buffers_.emplace_back(r, capacity); }
  std::list<Buffer> buffers_;
  HMIDISTRM stream_ = nullptr;
  std::mutex lock_;
  std::vector<Callback> calls_;
};

TEST_F(StreamDeviceTest, RecordsPlayAtExactTicksOfTheTempo) {
  // Division 96 at the default 500000 µs: a quarter is 500 ms. Then 700000 µs per quarter: 96
  // ticks take 700 ms, not the 705.9 ms of a tempo rounded to 85 beats per minute. 1000 single
  // ticks of 7291.67 µs then end at 1200 + 7291.67 ms: the fractions do not add up to a drift.
  Records r;
  r.Short(0, 0x643C90).Short(96, 0x003C90).Tempo(0, 700000).Short(96, 0x643E90);
  for (int i = 0; i < 1000; i++) r.Short(1, 0x003E90);
  Buffer& b = Make(r);
  Queue(&b);
  ASSERT_EQ(MidiStreamRestart(stream_), MMSYSERR_NOERROR);
  HlAdvanceMs(9000);
  const std::vector<uint64_t> ms = TimesMs();
  ASSERT_EQ(ms.size(), 1003u);
  EXPECT_EQ(ms[0], 1u);  // due at 0: the first clock step
  EXPECT_EQ(ms[1], 500u);
  EXPECT_EQ(ms[2], 1200u);
  EXPECT_EQ(HlMidiMessages()[3].time_us, 1208000u);  // 1207.29 ms: the next 1 ms step
  EXPECT_EQ(ms[1002], 8492u);                         // 8491.67 ms
  EXPECT_EQ(Done(), 1);
}

TEST_F(StreamDeviceTest, TimeDivisions) {
  struct Case {
    DWORD div;
    uint64_t quarter_us;  // time of 96 ticks
  } cases[] = {
      {480, 100000},          // 96 of 480 ticks per quarter at 500000 µs
      {0xE728, 96000},        // SMPTE 25 fps × 40 ticks per frame: 1 ms per tick
      {0xFFFFE728, 96000},    // the same, sign-extended as the stream driver passes it
      {0xE350, 40040},        // 29.97 fps × 80: 96 ticks of 1001000 / 2400 µs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.div);
    HlMidiClearMessages();
    ASSERT_EQ(MidiStreamStop(stream_), MMSYSERR_NOERROR);
    SetTimeDiv(c.div);
    Records r;
    r.Short(0, 0x643C90).Short(96, 0x003C90);
    Buffer& b = Make(r);
    Queue(&b);
    const uint64_t start = HlNowUs();
    ASSERT_EQ(MidiStreamRestart(stream_), MMSYSERR_NOERROR);
    HlAdvanceMs(2000);
    const auto got = HlMidiMessages();
    ASSERT_EQ(got.size(), 2u);
    const uint64_t step = (c.quarter_us + 999) / 1000 * 1000;
    EXPECT_EQ(got[1].time_us - start, step);
  }
}

TEST_F(StreamDeviceTest, BadPropertiesAreRefused) {
  MIDIPROPTIMEDIV div = {sizeof div, 0};
  EXPECT_EQ(MidiStreamProperty(stream_, (BYTE*)&div, MIDIPROP_SET | MIDIPROP_TIMEDIV),
            MMSYSERR_INVALPARAM);
  div.dwTimeDiv = 0xE528;  // -27 frames per second is no SMPTE rate
  EXPECT_EQ(MidiStreamProperty(stream_, (BYTE*)&div, MIDIPROP_SET | MIDIPROP_TIMEDIV),
            MMSYSERR_INVALPARAM);
  MIDIPROPTEMPO tempo = {sizeof tempo, 0};
  EXPECT_EQ(MidiStreamProperty(stream_, (BYTE*)&tempo, MIDIPROP_SET | MIDIPROP_TEMPO),
            MMSYSERR_INVALPARAM);
  EXPECT_EQ(MidiStreamProperty(stream_, (BYTE*)&tempo, MIDIPROP_SET | MIDIPROP_GET | MIDIPROP_TEMPO),
            MMSYSERR_INVALFLAG);
  EXPECT_EQ(MidiStreamProperty(stream_, (BYTE*)&tempo, MIDIPROP_GET | MIDIPROP_TEMPO),
            MMSYSERR_NOERROR);
  EXPECT_EQ(tempo.dwTempo, 500000u);
  EXPECT_EQ(MidiStreamProperty(stream_, (BYTE*)&div, MIDIPROP_GET | MIDIPROP_TIMEDIV),
            MMSYSERR_NOERROR);
  EXPECT_EQ(div.dwTimeDiv, 96u);
}

TEST_F(StreamDeviceTest, RunningStatusIsExpandedAndSystemRecordsLeaveIt) {
  Records r;
  r.Short(0, 0x643C90).Short(1, 0x643E).Long(1, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
      .Short(1, 0x0040).Nop(1).Short(0, 0x7F07B0).Short(1, 0x0A0A);
  Buffer& b = Make(r);
  Queue(&b);
  MidiStreamRestart(stream_);
  HlAdvanceMs(100);
  EXPECT_EQ(Hex(), (std::vector<std::string>{"903c64", "903e64", "f07e7f0901f7", "904000",
                                              "b0077f", "b00a0a"}));
}

TEST_F(StreamDeviceTest, EachBufferComesBackAfterItsLastRecordInOrder) {
  Records a, empty, c;
  a.Short(0, 0x643C90).Short(48, 0x003C90);
  c.Short(48, 0x643E90);
  Buffer &ba = Make(a), &be = Make(empty, 16), &bc = Make(c);
  Queue(&ba);
  Queue(&be);
  Queue(&bc);
  MidiStreamRestart(stream_);
  HlAdvanceMs(249);
  ASSERT_EQ(Done(), 0);
  HlAdvanceMs(1);  // 48 ticks: 250 ms
  ASSERT_EQ(Done(), 2);  // the empty buffer right after the first
  EXPECT_EQ(calls_[0].header, &ba.header);
  EXPECT_EQ(calls_[1].header, &be.header);
  EXPECT_EQ(calls_[0].thread, std::this_thread::get_id());  // the advancing thread
  EXPECT_EQ(ba.header.dwFlags & (MHDR_DONE | MHDR_INQUEUE | MHDR_PREPARED),
            (DWORD)(MHDR_DONE | MHDR_PREPARED));
  HlAdvanceMs(250);
  ASSERT_EQ(Done(), 3);
  EXPECT_EQ(TimesMs().back(), 500u);
}

TEST_F(StreamDeviceTest, PauseHoldsPositionSilencesNotesAndKeepsTheQueue) {
  Records r;
  r.Short(0, 0x643C90).Short(0, 0x503090).Short(96, 0x003C90).Short(96, 0x643E90);
  Buffer& b = Make(r);
  Queue(&b);
  MidiStreamRestart(stream_);
  HlAdvanceMs(300);
  ASSERT_EQ(MidiStreamPause(stream_), MMSYSERR_NOERROR);
  EXPECT_EQ(PositionMs(), 300u);
  // The two sounding notes are released; the stream's running status is untouched.
  EXPECT_EQ(Hex(), (std::vector<std::string>{"903c64", "903050", "803000", "803c00"}));
  HlAdvanceMs(10000);
  EXPECT_EQ(PositionMs(), 300u);
  EXPECT_EQ(Hex().size(), 4u);
  EXPECT_EQ(Done(), 0);
  EXPECT_TRUE(b.header.dwFlags & MHDR_INQUEUE);
  ASSERT_EQ(MidiStreamRestart(stream_), MMSYSERR_NOERROR);
  HlAdvanceMs(200);  // the rest of the first quarter
  ASSERT_EQ(Hex().size(), 5u);
  EXPECT_EQ(HlMidiMessages()[4].time_us, 10500000u);
  EXPECT_EQ(PositionMs(), 500u);
  HlAdvanceMs(500);
  EXPECT_EQ(Hex().back(), "903e64");
  EXPECT_EQ(HlMidiMessages().back().time_us, 11000000u);
  EXPECT_EQ(Done(), 1);
}

TEST_F(StreamDeviceTest, StopHandsEveryBufferBackAtOnceAndStartsOver) {
  Records r;
  r.Short(0, 0x643C90).Short(960, 0x003C90);
  Buffer &a = Make(r), &b = Make(r);
  Queue(&a);
  Queue(&b);
  MidiStreamRestart(stream_);
  HlAdvanceMs(50);
  ASSERT_EQ(MidiStreamStop(stream_), MMSYSERR_NOERROR);
  // Back before Stop returned, on this thread, in queue order, and the note released.
  ASSERT_EQ(Done(), 2);
  EXPECT_EQ(calls_[0].header, &a.header);
  EXPECT_EQ(calls_[1].header, &b.header);
  EXPECT_EQ(Hex().back(), "803c00");
  EXPECT_EQ(PositionMs(), 0u);
  EXPECT_EQ(MidiStreamUnprepareHeader(stream_, &a.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
  // Stopped stays stopped until restarted; then the clock starts from 0 again.
  Queue(&b);
  HlAdvanceMs(100);
  EXPECT_EQ(Hex().size(), 2u);
  MidiStreamRestart(stream_);
  HlAdvanceMs(1);
  EXPECT_EQ(Hex().size(), 3u);
  EXPECT_EQ(PositionMs(), 1u);
}

TEST_F(StreamDeviceTest, AStarvedStreamPlaysLateRecordsFromWhenTheyCome) {
  Records r;
  r.Short(0, 0x643C90).Short(96, 0x003C90);
  Buffer &a = Make(r), &b = Make(r);
  Queue(&a);
  MidiStreamRestart(stream_);
  HlAdvanceMs(2000);  // a is played and back at 500 ms; nothing queued since
  Queue(&b);
  HlAdvanceMs(600);
  const std::vector<uint64_t> ms = TimesMs();
  ASSERT_EQ(ms.size(), 4u);
  EXPECT_EQ(ms[2], 2001u);  // at once (the next clock step), not in a burst at 500 ms
  EXPECT_EQ(ms[3], 2501u);  // and its spacing kept
  EXPECT_EQ(PositionMs(), 2600u);
}

TEST_F(StreamDeviceTest, RecordsCutOffByTheEndOfTheBufferEndIt) {
  Records r;
  r.Short(0, 0x643C90);
  r.Put(1);
  r.Put(0);  // 8 bytes of a record
  Records longer;
  longer.Short(0, 0x643E90);
  longer.Put(1);
  longer.Put(0);
  longer.Put(MEVT_F_LONG | 100);  // 100 parameter bytes announced, none there
  Buffer &a = Make(r), &b = Make(longer);
  Queue(&a);
  Queue(&b);
  MidiStreamRestart(stream_);
  HlAdvanceMs(10);
  EXPECT_EQ(Hex(), (std::vector<std::string>{"903c64", "903e64"}));
  EXPECT_EQ(Done(), 2);
}

TEST_F(StreamDeviceTest, CallbackRecordsReportTheirPosition) {
  Records r;
  r.Short(0, 0x643C90).Nop(10, MEVT_F_CALLBACK).Short(10, 0x003C90);
  Buffer& b = Make(r);
  Queue(&b);
  MidiStreamRestart(stream_);
  HlAdvanceMs(200);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].message, (UINT)MOM_POSITIONCB);
  EXPECT_EQ(calls_[0].offset, 12u);
  EXPECT_EQ(calls_[1].message, (UINT)MOM_DONE);
}

TEST_F(StreamDeviceTest, TicksPosition) {
  Records r;
  r.Short(0, 0x643C90).Short(960, 0x003C90);
  Buffer& b = Make(r);
  Queue(&b);
  MidiStreamRestart(stream_);
  HlAdvanceMs(1000);  // 192 ticks per second
  MMTIME t{};
  t.wType = TIME_TICKS;
  ASSERT_EQ(MidiStreamPosition(stream_, &t, sizeof t), MMSYSERR_NOERROR);
  EXPECT_EQ(t.wType, (UINT)TIME_TICKS);
  EXPECT_EQ(t.u.ticks, 192u);
  t.wType = TIME_SAMPLES;  // not kept: answered in milliseconds
  ASSERT_EQ(MidiStreamPosition(stream_, &t, sizeof t), MMSYSERR_NOERROR);
  EXPECT_EQ(t.wType, (UINT)TIME_MS);
  EXPECT_EQ(t.u.ms, 1000u);
}

TEST_F(StreamDeviceTest, HeaderErrors) {
  Records r;
  r.Short(0, 0x643C90).Short(96, 0x003C90);
  Buffer& b = Make(r);
  EXPECT_EQ(MidiStreamOut(stream_, &b.header, sizeof(MIDIHDR)), (MMRESULT)MIDIERR_UNPREPARED);
  Queue(&b);
  EXPECT_EQ(MidiStreamOut(stream_, &b.header, sizeof(MIDIHDR)), (MMRESULT)MIDIERR_STILLPLAYING);
  EXPECT_EQ(MidiStreamUnprepareHeader(stream_, &b.header, sizeof(MIDIHDR)),
            (MMRESULT)MIDIERR_STILLPLAYING);
  Buffer& over = Make(r);
  over.header.dwBytesRecorded = over.header.dwBufferLength + 4;
  ASSERT_EQ(MidiStreamPrepareHeader(stream_, &over.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(MidiStreamOut(stream_, &over.header, sizeof(MIDIHDR)), MMSYSERR_INVALPARAM);
  EXPECT_EQ(MidiStreamOut(stream_, &b.header, sizeof(MIDIHDR) - 4), MMSYSERR_INVALPARAM);
  EXPECT_EQ(MidiStreamRestart((HMIDISTRM)&b), MMSYSERR_INVALHANDLE);
  // A header never prepared unprepares without complaint.
  Buffer& fresh = Make(r);
  EXPECT_EQ(MidiStreamUnprepareHeader(stream_, &fresh.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
}

TEST_F(StreamDeviceTest, CloseHandsQueuedBuffersBackAndFreesTheDevice) {
  Records r;
  r.Short(0, 0x643C90).Short(960, 0x003C90);
  Buffer& b = Make(r);
  Queue(&b);
  MidiStreamRestart(stream_);
  HlAdvanceMs(10);
  const int open = HlMidiOpenCount();
  ASSERT_EQ(MidiStreamClose(stream_), MMSYSERR_NOERROR);
  EXPECT_EQ(Done(), 1);
  EXPECT_EQ(HlMidiOpenCount(), open - 1);
  EXPECT_EQ(MidiStreamRestart(stream_), MMSYSERR_INVALHANDLE);
  HlAdvanceMs(1000);  // nothing plays any more
  EXPECT_EQ(Hex(), (std::vector<std::string>{"903c64", "803c00"}));
  stream_ = nullptr;
}

TEST(StreamDeviceOpen, FailsOnTheOutputDevicesResults) {
  PlatformUseHeadless();
  HlReset();
  HlMidiSetDevices({});
  HMIDISTRM s = (HMIDISTRM)1;
  UINT device = 0;
  EXPECT_EQ(MidiStreamOpen(&s, &device, 1, nullptr, 0, CALLBACK_NULL), (MMRESULT)MIDIERR_NODEVICE);
  EXPECT_EQ(s, nullptr);
  HlMidiSetDevices({{"Headless Synth", 0, MOD_SWSYNTH}});
  device = 3;
  EXPECT_EQ(MidiStreamOpen(&s, &device, 1, nullptr, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  HlFail("midiStreamOpen", MMSYSERR_NOMEM, 1);
  device = 0;
  EXPECT_EQ(MidiStreamOpen(&s, &device, 1, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOMEM);
  // Every slot given back: all of them can be opened again.
  std::vector<HMIDISTRM> open;
  for (;;) {
    HMIDISTRM t = nullptr;
    if (MidiStreamOpen(&t, &device, 1, nullptr, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) break;
    open.push_back(t);
  }
  EXPECT_EQ(open.size(), 16u);
  for (HMIDISTRM t : open) EXPECT_EQ(MidiStreamClose(t), MMSYSERR_NOERROR);
}

}  // namespace
