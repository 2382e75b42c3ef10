// The real MCI sequencer: FluidSynth's MIDI file player on a synthesizer of its own, with the
// SoundFont and audio output of the MIDI output devices (fluid_host).
//
// The synthesizer is made at the first open and kept until the driver's Shutdown (the MCI
// module's end, or the player leaving the MCI driver for another), so that songs after the first
// start without reloading the SoundFont, and no SoundFont of its own stays loaded while another
// driver plays. The next open after a shut-down makes it anew, with the SoundFont and synthesizer
// options of that moment.
//
// Each play gets a player of its own, deleted (its thread joined) when the play is stopped or
// replaced, so that nothing of an old play can reach a new one. The players run on their own
// timer thread ("system" timing): players come and go while the synthesizer's output runs, and
// the synthesizer's list of sample timers is not safe to change then.
//
// FluidSynth reports a song's end only seconds after its last event, when every voice has died,
// and its tick keeps counting past the end; the end is taken here from the tick reaching the
// song's last event instead, checked at every tick of the player. A song's loop goes back the
// same way, at the tick that reaches its loop end, through the player's own seek.
#include "engine/platform/desktop/mci_fluidsynth.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/mci_front.h"

struct MciPlayback {
  MciFrontDevice* device;
  fluid_synth_t* synth;
  // Made on the UI thread while the player's timer thread already runs: read there atomically.
  std::atomic<fluid_player_t*> player{nullptr};
  std::atomic<bool> halted{false};          // stopped on the player's thread (end or request)
  std::atomic<bool> stop_requested{false};  // the UI thread wants the play stopped
  std::atomic<bool> ended{false};           // stopped at the song's end
  std::atomic<uint32_t> events{0};          // events the player has sent (its passes' progress)
  // The player's thread only: a seek back to the loop start is asked for and not yet taken.
  bool looping = false;
};

namespace {

FluidHost* host = nullptr;  // UI thread

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Lets go of every sounding note: pedals up, then note off on every channel. The notes die
// away with their release, as at the end of a song.
void ReleaseNotes(fluid_synth_t* synth) {
  int channels = fluid_synth_count_midi_channels(synth);
  for (int ch = 0; ch < channels; ch++) {
    fluid_synth_cc(synth, ch, 64, 0);
    fluid_synth_cc(synth, ch, 66, 0);
  }
  fluid_synth_all_notes_off(synth, -1);
}

// On the player's thread, at every tick it reaches. FluidSynth calls it as the last thing of a
// pass over the tracks, so a stop made here is the one stop that no pass can be in the middle of:
// the following passes see the player stopped and leave the tracks alone.
int OnTick(void* data, int tick) {
  MciPlayback* p = (MciPlayback*)data;
  if (p->halted.load()) return FLUID_OK;
  if (p->stop_requested.load()) {
    fluid_player_stop(p->player.load());
    p->halted = true;
    return FLUID_OK;
  }
  if (tick < 0) return FLUID_OK;
  // Until the seek is taken (at the next pass) the player's ticks are those past the loop end.
  if (p->looping) {
    if ((uint32_t)tick >= p->device->loop_end.load()) return FLUID_OK;
    p->looping = false;
  }
  const int next = MciFrontTick(p->device, (uint32_t)tick);
  if (next == MCI_TICK_HALT) {
    fluid_player_stop(p->player.load());
    ReleaseNotes(p->synth);
    p->ended = true;
    p->halted = true;
  } else if (next == MCI_TICK_LOOP) {
    // What the loop's end left sounding is let go, as at a song's end; the player's seek brings
    // the controllers and programs to the loop start and sends none of the skipped notes.
    ReleaseNotes(p->synth);
    p->looping = fluid_player_seek(p->player.load(), (int)p->device->loop_start.load()) == FLUID_OK;
  }
  return FLUID_OK;
}

// On the player's thread, every event a pass sends. Once a stop is asked for, the rest of the
// pass is not sent: a pass over a dense tick then ends quickly.
int OnEvent(void* data, fluid_midi_event_t* event) {
  MciPlayback* p = (MciPlayback*)data;
  p->events.fetch_add(1);
  if (p->stop_requested.load()) return FLUID_OK;
  return fluid_synth_handle_midi_event(p->synth, event);
}

// FluidSynth frees a player's tracks before it stops the player's thread, and a pass over the
// tracks that began before a stop from this thread goes on after it: deleting a player that way
// while it plays writes into freed memory. So the play is stopped on the player's own thread
// (OnTick) and the player deleted only then. A player that has ended by itself, or does not get
// to a tick for seconds (a song whose ticks last that long) while it sends nothing, is stopped
// from here, and the pass that may be running is given time to end.
enum { STOP_WAIT_MS = 2000, STOP_GRACE_MS = 20 };

void StopOnPlayerThread(MciPlayback* p) {
  p->stop_requested = true;
  uint32_t seen = p->events.load();
  int quiet_ms = 0;
  for (int waited = 0; !p->halted.load(); waited++) {
    const uint32_t now = p->events.load();
    quiet_ms = now == seen ? quiet_ms + 1 : 0;
    seen = now;
    const bool ended = fluid_player_get_status(p->player.load()) != FLUID_PLAYER_PLAYING;
    if (ended || (waited >= STOP_WAIT_MS && quiet_ms >= STOP_GRACE_MS)) {
      fluid_player_stop(p->player.load());
      Sleep(STOP_GRACE_MS);
      return;
    }
    Sleep(1);
  }
}

MCIERROR Prepare() {
  if (host) return 0;
  host = FluidHostOpen(0);
  if (!host) return MCIERR_SEQ_NOMIDIPRESENT;
  fluid_settings_t* settings = fluid_synth_get_settings(FluidHostSynth(host));
  fluid_settings_setstr(settings, "player.timing-source", "system");
  return 0;
}

MciPlayback* Start(MciFrontDevice* device, const MciSong* song, uint32_t from_tick) {
  if (!host) return nullptr;
  MciPlayback* p = new MciPlayback;
  p->device = device;
  p->synth = FluidHostSynth(host);
  fluid_player_t* player = new_fluid_player(p->synth);
  if (!player) {
    delete p;
    return nullptr;
  }
  p->player = player;
  fluid_player_set_tick_callback(player, OnTick, p);
  fluid_player_set_playback_callback(player, OnEvent, p);
  if (fluid_player_add_mem(player, song->smf.data(), song->smf.size()) != FLUID_OK ||
      (from_tick > 0 && fluid_player_seek(player, (int)from_tick) != FLUID_OK) ||
      fluid_player_play(player) != FLUID_OK) {
    delete_fluid_player(player);
    delete p;
    return nullptr;
  }
  return p;
}

void Stop(MciPlayback* p) {
  StopOnPlayerThread(p);
  delete_fluid_player(p->player.load());  // joins the player's thread: no tick after this
  if (!p->ended.load()) {
    // Stopped or closed in the middle of the song: silence, release tails included.
    ReleaseNotes(p->synth);
    fluid_synth_all_sounds_off(p->synth, -1);
  }
  delete p;
}

void Shutdown() {
  FluidHostClose(host);
  host = nullptr;
}

const MciBackend backend = {"fluidsynth", Prepare, Start, Stop, Shutdown};

MCIERROR SendCommand(MCIDEVICEID id, UINT message, DWORD flags, void* params) {
  return MciFrontSendCommand(&backend, id, message, flags, params);
}

void DriverShutdown() { MciFrontShutdown(&backend); }

}  // namespace

const MciDriver mci_fluidsynth = {"fluidsynth", SendCommand, DriverShutdown};

FluidHost* MciSynthHost() { return host; }
