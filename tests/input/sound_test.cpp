// The sound module: the device with its primary buffer, the missing device, the failing primary
// buffer and the release rules; and the real device through SDL's dummy output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/frame/messages.h"
#include "engine/input/sound.h"
#include "engine/platform/headless/audio_control.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "midi/support/reports.h"

namespace {

std::vector<std::string> shown;
void Collect(const char* text) { shown.push_back(text); }

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HlReset();
    PlatformUseHeadless();
    shown.clear();
    SetMessageCaption("Orvion", Collect);
  }
  void TearDown() override {
    SoundTerm();
    testmsg::RestoreReports();
  }
};

TEST_F(SoundTest, OpensTheDeviceAndItsPrimaryBuffer) {
  ASSERT_EQ(SoundInit(), 1);
  EXPECT_NE(sound.direct_sound, nullptr);
  EXPECT_NE(sound.primary_buffer, nullptr);
  EXPECT_EQ(HlCountRecord("DsSetCooperativeLevel 1"), 1);  // DSSCL_NORMAL
  EXPECT_EQ(HlCountRecord("DsCreateSoundBuffer primary size=20"), 1);
  EXPECT_TRUE(shown.empty());
  SoundTerm();
  EXPECT_EQ(HlAudioLive(), 0);
  EXPECT_EQ(sound.direct_sound, nullptr);
  EXPECT_EQ(sound.primary_buffer, nullptr);
  SoundTerm();  // twice is harmless
  EXPECT_EQ(HlCountRecord("DsRelease"), 2);  // the buffer and the device, once each
}

TEST_F(SoundTest, NoDeviceShowsTheMessageOnce) {
  HlFail("DirectSoundCreate", (int64_t)DSERR_NODRIVER);
  EXPECT_EQ(SoundInit(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], std::string("DirectSound: 音源ボードが見つかりませんでした。\n"
                                  "ゲームは続行しますが、音声,効果音は鳴りません。\n\r\n"));
  EXPECT_EQ(sound.direct_sound, nullptr);
  HlClearRecord();
  SoundTerm();
  EXPECT_EQ(HlCountRecord("Ds"), 0);  // nothing to release
  EXPECT_EQ(HlAudioLive(), 0);
}

TEST_F(SoundTest, FailingPrimaryBufferReleasesTheDevice) {
  HlFail("DsCreateSoundBuffer", (int64_t)DSERR_ALLOCATED);
  EXPECT_EQ(SoundInit(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "DirectX Failed(DsCSBP) -2005401590(8878000a)\r\n");
  EXPECT_EQ(sound.direct_sound, nullptr);
  EXPECT_EQ(sound.primary_buffer, nullptr);
  EXPECT_EQ(HlAudioLive(), 0);
}

TEST_F(SoundTest, FailingCooperativeLevelIsNotTested) {
  HlFail("DsSetCooperativeLevel", (int64_t)DSERR_INVALIDPARAM);
  EXPECT_EQ(SoundInit(), 1);
  EXPECT_TRUE(shown.empty());
}

TEST_F(SoundTest, FreeBuffersFromAnIndex) {
  ASSERT_EQ(SoundInit(), 1);
  sound.sound_channels[3].active = 7;
  sound.sound_channels[3].buffer = HlAudioMakeBuffer();
  sound.sound_buffers[5] = HlAudioMakeBuffer();
  sound.sound_buffers[127] = HlAudioMakeBuffer();
  EXPECT_EQ(HlAudioLive(), 5);
  // From 128: the channels only.
  SoundFreeBuffers(128);
  EXPECT_EQ(sound.sound_channels[3].buffer, nullptr);
  EXPECT_EQ(sound.sound_channels[3].active, 0u);
  EXPECT_NE(sound.sound_buffers[5], nullptr);
  EXPECT_EQ(sound.sound_count, 128);
  // From 6: buffer 127 but not 5.
  SoundFreeBuffers(6);
  EXPECT_NE(sound.sound_buffers[5], nullptr);
  EXPECT_EQ(sound.sound_buffers[127], nullptr);
  EXPECT_EQ(sound.sound_count, 6);
  // The module's end releases the rest.
  SoundTerm();
  EXPECT_EQ(sound.sound_buffers[5], nullptr);
  EXPECT_EQ(HlAudioLive(), 0);
}

// The real binding: SDL's dummy driver stands for a sound card; a driver that cannot open
// stands for a machine without one.
TEST_F(SoundTest, RealDeviceThroughSdl) {
  PlatformUseDesktop();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(SoundInit(), 1);
  EXPECT_TRUE(shown.empty());
  SoundTerm();
  EXPECT_EQ(sound.direct_sound, nullptr);

  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(SoundInit(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("DirectSound: ", 0), 0u);
  SoundTerm();
  unsetenv("SDL_AUDIODRIVER");
}

// The start-up reset forgets the device and the buffers; releasing them is the terminate's.
TEST_F(SoundTest, ResetStateForgetsTheDeviceWithoutReleasingIt) {
  ASSERT_EQ(SoundInit(), 1);
  sound.sound_buffers[5] = HlAudioMakeBuffer();
  sound.sound_channels[3].buffer = HlAudioMakeBuffer();
  sound.sound_channels[3].active = 1;
  sound.sound_count = 6;
  HlClearRecord();
  SoundResetState();
  EXPECT_EQ(sound.direct_sound, nullptr);
  EXPECT_EQ(sound.primary_buffer, nullptr);
  EXPECT_EQ(sound.sound_buffers[5], nullptr);
  EXPECT_EQ(sound.sound_channels[3].buffer, nullptr);
  EXPECT_EQ(sound.sound_channels[3].active, 0u);
  EXPECT_EQ(sound.sound_count, 0);
  SoundTerm();
  EXPECT_EQ(HlCountRecord("DsRelease"), 0);
  EXPECT_EQ(HlAudioLive(), 4);  // still the binding's until its own reset
}

}  // namespace
