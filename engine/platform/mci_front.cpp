// MCI commands on the sequencer devices: everything but playing the notes.
#include "engine/platform/mci_front.h"

#include <strings.h>

#include <vector>

#include "engine/platform/window.h"

namespace {

// Owns the open devices. Open adds one only after its song has loaded and the backend is ready,
// and Free takes it out and deletes it.
std::vector<MciFrontDevice*> devices;  // UI thread
MCIDEVICEID next_id = 1;               // ids are never reused

// Null for an unknown id. 0 never matches, because Open skips it when handing out ids.
MciFrontDevice* Find(MCIDEVICEID id) {
  for (MciFrontDevice* d : devices)
    if (d->id == id) return d;
  return nullptr;
}

// A null window means nobody asked for the message, so callers can pass the result of an exchange
// on notify_window straight in.
void Notify(HWND window, WPARAM code, MCIDEVICEID id) {
  if (window) window_driver->PostMessage(window, MM_MCINOTIFY, code, (LPARAM)id);
}

// A command's own MCI_NOTIFY: posted when the command has done its work.
void NotifyCommand(DWORD flags, const void* params, MCIDEVICEID id) {
  if ((flags & MCI_NOTIFY) && params) Notify(((const MCI_GENERIC_PARMS*)params)->dwCallback, MCI_NOTIFY_SUCCESSFUL, id);
}

// Ends the play under way, if any, with `code` for its pending notification.
void EndPlay(MciFrontDevice* d, WPARAM code) {
  if (d->playback) {
    // Stop comes before the exchange below: once it returns, no tick can arrive for this play, so
    // the notification is either already taken by MciFrontTick or still here to take.
    d->backend->Stop(d->playback);
    d->playback = nullptr;
  }
  d->running = 0;
  // The exchange lets only one side have the window. If the song reached its end first, this
  // yields null and no second message goes out.
  HWND pending = d->notify_window.exchange(nullptr);
  Notify(pending, code, d->id);
}

// Positions in the device's time format to ticks and back.
uint32_t ToTick(const MciFrontDevice* d, DWORD value) {
  if (d->time_format == MCI_SEQ_FORMAT_SONGPTR) {
    // With a division of 480, value 10 gives 10 * 480 / 4 = 1200 ticks. The product is formed in
    // 64 bits so a large value is capped below rather than wrapping.
    uint64_t t = (uint64_t)value * d->song.division / 4;  // sixteenth notes
    return t > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)t;
  }
  return MciSongTickOfMs(&d->song, value);
}

DWORD FromTick(const MciFrontDevice* d, uint32_t tick) {
  // Rounds down: at a division of 480, tick 1199 is 4796 / 480 = 9, and tick 1200 is 10.
  if (d->time_format == MCI_SEQ_FORMAT_SONGPTR) return (DWORD)((uint64_t)tick * 4 / d->song.division);
  return MciSongMsOfTick(&d->song, tick);
}

UINT TypeOf(DWORD flags, const MCI_OPEN_PARMS* p) {
  if (flags & MCI_OPEN_TYPE) {
    // Here the pointer field carries a number and is not read as a string; only its low 16 bits
    // count.
    if (flags & MCI_OPEN_TYPE_ID) return (UINT)(uintptr_t)p->lpstrDeviceType & 0xFFFF;
    if (!p->lpstrDeviceType) return 0;
    if (strcasecmp(p->lpstrDeviceType, "sequencer") == 0) return MCI_DEVTYPE_SEQUENCER;
    if (strcasecmp(p->lpstrDeviceType, "cdaudio") == 0) return MCI_DEVTYPE_CD_AUDIO;
    return 0;
  }
  // A file without a type plays on the sequencer.
  return (flags & MCI_OPEN_ELEMENT) ? (UINT)MCI_DEVTYPE_SEQUENCER : 0u;
}

// Works through the checks from the flags to the file to the backend. A failure at any step uses
// up no id, adds nothing to the table and leaves wDeviceID unwritten.
MCIERROR Open(const MciBackend* backend, DWORD flags, MCI_OPEN_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & (MCI_OPEN_TYPE | MCI_OPEN_ELEMENT))) return MCIERR_DEVICE_TYPE_REQUIRED;
  UINT type = TypeOf(flags, p);
  if (type == MCI_DEVTYPE_CD_AUDIO) return MCIERR_DEVICE_NOT_INSTALLED;
  if (type != MCI_DEVTYPE_SEQUENCER) return MCIERR_INVALID_DEVICE_NAME;
  if (!(flags & MCI_OPEN_ELEMENT) || !p->lpstrElementName) return MCIERR_FILENAME_REQUIRED;
  MciFrontDevice* d = new MciFrontDevice();
  d->type = type;
  d->backend = backend;
  d->time_format = MCI_FORMAT_MILLISECONDS;
  MCIERROR r = MciSongLoad(p->lpstrElementName, &d->song);
  // Runs after the file check, so a file that is refused does not bring up the backend. Prepare
  // may be null.
  if (r == 0 && backend->Prepare) r = backend->Prepare();
  if (r != 0) {
    delete d;
    return r;
  }
  d->id = next_id++;
  // 0 is kept out of the ids because it is the device number that MCI_OPEN itself is sent with.
  if (next_id == 0) next_id = 1;
  devices.push_back(d);
  p->wDeviceID = d->id;
  NotifyCommand(flags, p, d->id);
  return 0;
}

// The play must have been stopped before this, since the backend holds the device pointer and
// reports ticks to it.
void Free(MciFrontDevice* d) {
  for (size_t i = 0; i < devices.size(); i++)
    if (devices[i] == d) {
      devices.erase(devices.begin() + (long)i);
      break;
    }
  delete d;
}

// All flags and positions are checked before EndPlay, so a command refused for its parameters
// leaves the play under way and its notification alone.
MCIERROR Play(MciFrontDevice* d, DWORD flags, const MCI_PLAY_PARMS* p) {
  if ((flags & (MCI_NOTIFY | MCI_FROM | MCI_TO)) && !p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (flags & MCI_WAIT) return MCIERR_UNSUPPORTED_FUNCTION;  // the UI thread never blocks on a song
  const uint32_t end = d->song.end_tick;
  const DWORD length = FromTick(d, end);
  // Without MCI_FROM the play goes on from the last position. After a song has run to its end that
  // is the end tick, so a plain play then finishes at once; a replay needs MCI_FROM with 0.
  uint32_t from = d->position_tick.load();
  uint32_t to = end;
  if (flags & MCI_FROM) {
    if (p->dwFrom > length) return MCIERR_OUTOFRANGE;
    from = ToTick(d, p->dwFrom);
  }
  if (flags & MCI_TO) {
    if (p->dwTo > length) return MCIERR_OUTOFRANGE;
    to = ToTick(d, p->dwTo);
  }
  if (from > end) from = end;
  if (to > end) to = end;
  if (to < from) return MCIERR_OUTOFRANGE;

  // A new play replaces the one under way and its notification.
  EndPlay(d, MCI_NOTIFY_SUPERSEDED);
  // Everything MciFrontTick reads is set before Start, as the backend may report ticks from
  // another thread before Start returns.
  d->position_tick = from;
  d->stop_tick = to;
  // A loop from 480 to 1920 is armed for a play from 0 to 3840. It is not armed for one starting
  // at 1920, already past the loop, nor for one stopping at 1000, which never gets to the loop
  // end.
  d->loop_armed = d->loops_left.load() != 0 && from < d->loop_end.load() && d->loop_end.load() <= to;
  if (flags & MCI_NOTIFY) d->notify_window = p->dwCallback;
  if (from >= to) {  // nothing to play: done at once
    Notify(d->notify_window.exchange(nullptr), MCI_NOTIFY_SUCCESSFUL, d->id);
    return 0;
  }
  // Set before Start: a very short song could end before Start returns, and setting it afterwards
  // would show a finished play as running.
  d->running = 1;
  d->playback = d->backend->Start(d, &d->song, from);
  if (!d->playback) {
    d->running = 0;
    d->notify_window = nullptr;  // a command that failed notifies nothing
    return MCIERR_HARDWARE;
  }
  return 0;
}

MCIERROR SetLoop(MciFrontDevice* d, DWORD flags, const MCI_SEQ_LOOP_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (flags & MCI_SET_TIME_FORMAT) return MCIERR_FLAGS_NOT_COMPATIBLE;
  const bool loops = p->lLoopCount != 0 && p->dwLoopStart < p->dwLoopEnd &&
                     p->dwLoopEnd <= d->song.end_tick;
  // The count is cleared first and set last: a tick reported meanwhile sees no loop, or the new one.
  d->loops_left = 0;
  d->loop_start = loops ? p->dwLoopStart : 0;
  d->loop_end = loops ? p->dwLoopEnd : 0;
  // Every negative count becomes -1, the value MciFrontTick does not count down.
  d->loops_left = loops ? (p->lLoopCount < 0 ? -1 : p->lLoopCount) : 0;
  NotifyCommand(flags, p, d->id);
  return 0;
}

MCIERROR Status(MciFrontDevice* d, DWORD flags, MCI_STATUS_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_STATUS_ITEM)) return MCIERR_UNSUPPORTED_FUNCTION;
  if ((flags & MCI_TRACK) && p->dwTrack != 1) return MCIERR_OUTOFRANGE;  // a song is one track
  switch (p->dwItem) {
    case MCI_STATUS_LENGTH:
      p->dwReturn = FromTick(d, d->song.end_tick);
      break;
    case MCI_STATUS_POSITION: {
      uint32_t tick = d->position_tick.load();
      if (tick > d->song.end_tick) tick = d->song.end_tick;
      p->dwReturn = FromTick(d, tick);
      break;
    }
    case MCI_STATUS_NUMBER_OF_TRACKS:
    case MCI_STATUS_CURRENT_TRACK:
      p->dwReturn = 1;
      break;
    case MCI_STATUS_MODE:
      // Taken from running, not playback: a play that has reached its end keeps its playback until
      // the next EndPlay, yet must already show as stopped.
      p->dwReturn = d->running.load() ? MCI_MODE_PLAY : MCI_MODE_STOP;
      break;
    case MCI_STATUS_MEDIA_PRESENT:
    case MCI_STATUS_READY:
      p->dwReturn = 1;
      break;
    case MCI_STATUS_TIME_FORMAT:
      p->dwReturn = d->time_format;
      break;
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
  NotifyCommand(flags, p, d->id);
  return 0;
}

}  // namespace

MCIERROR MciFrontSendCommand(const MciBackend* backend, MCIDEVICEID id, UINT message, DWORD flags,
                             void* params) {
  if (message == MCI_OPEN) {
    if (id != 0) return MCIERR_INVALID_DEVICE_ID;
    return Open(backend, flags, (MCI_OPEN_PARMS*)params);
  }
  MciFrontDevice* d = Find(id);
  // A device of another backend is treated as unknown, so a binding acts only on devices it
  // opened.
  if (!d || d->backend != backend) return MCIERR_INVALID_DEVICE_ID;
  switch (message) {
    case MCI_CLOSE:
      // The order is what the window sees: the play's aborted message first, then the close's own
      // success. The device is freed last.
      EndPlay(d, MCI_NOTIFY_ABORTED);
      NotifyCommand(flags, params, id);
      Free(d);
      return 0;
    case MCI_PLAY:
      return Play(d, flags, (const MCI_PLAY_PARMS*)params);
    case MCI_STOP: {
      if ((flags & MCI_NOTIFY) && !params) return MCIERR_NULL_PARAMETER_BLOCK;
      EndPlay(d, MCI_NOTIFY_ABORTED);
      NotifyCommand(flags, params, id);
      return 0;
    }
    case MCI_SET: {
      // Tested first because the parameter block has a different layout with this flag.
      if (flags & MCI_SEQ_SET_LOOP) return SetLoop(d, flags, (const MCI_SEQ_LOOP_PARMS*)params);
      const MCI_SET_PARMS* p = (const MCI_SET_PARMS*)params;
      if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
      if (!(flags & MCI_SET_TIME_FORMAT)) return MCIERR_UNSUPPORTED_FUNCTION;
      if (p->dwTimeFormat != MCI_FORMAT_MILLISECONDS && p->dwTimeFormat != MCI_SEQ_FORMAT_SONGPTR)
        return MCIERR_BAD_TIME_FORMAT;
      // Positions are kept in ticks, so a change of format only affects how later values are
      // converted, not the play under way.
      d->time_format = p->dwTimeFormat;
      NotifyCommand(flags, p, id);
      return 0;
    }
    case MCI_STATUS:
      return Status(d, flags, (MCI_STATUS_PARMS*)params);
    default:
      return MCIERR_UNRECOGNIZED_COMMAND;
  }
}

int MciFrontTick(MciFrontDevice* d, uint32_t tick) {
  uint32_t stop = d->stop_tick.load();
  // The loop is tested before the stop point, so a loop ending exactly there still goes round.
  // With a loop from 480 to 1920 and loops_left 2, tick 1925 leaves 1 and sets the position to
  // 480; the next pass leaves 0 and disarms; the third runs on past 1920.
  if (d->loop_armed.load() && tick >= d->loop_end.load()) {
    const int32_t left = d->loops_left.load();
    if (left != 0) {
      if (left > 0) d->loops_left = left - 1;
      if (left == 1) d->loop_armed = false;
      d->position_tick = d->loop_start.load();
      return MCI_TICK_LOOP;
    }
    // Reached when SetLoop cleared the loop during the play: nothing is left to go back for, so
    // the tick is handled as an ordinary one.
    d->loop_armed = false;
  }
  if (tick > stop) tick = stop;  // the player's count runs on past the end
  d->position_tick = tick;
  if (tick < stop) return MCI_TICK_ON;
  // Only the call that turns running from 1 to 0 notifies, so a further tick past the end gets
  // MCI_TICK_HALT without a second message. The position is stored above, so it is already at the
  // stop point when the message is posted.
  if (d->running.exchange(0)) Notify(d->notify_window.exchange(nullptr), MCI_NOTIFY_SUCCESSFUL, d->id);
  return MCI_TICK_HALT;
}

void MciFrontShutdown(const MciBackend* backend) {
  // A separate list, because Free erases from devices and would upset a loop running over it.
  std::vector<MciFrontDevice*> mine;
  for (MciFrontDevice* d : devices)
    if (d->backend == backend) mine.push_back(d);
  for (MciFrontDevice* d : mine) {
    EndPlay(d, MCI_NOTIFY_ABORTED);
    Free(d);
  }
  // Comes last, since plays still under way use what Prepare made.
  if (backend->Shutdown) backend->Shutdown();
}

void MciFrontForget(const MciBackend* backend) {
  std::vector<MciFrontDevice*> mine;
  for (MciFrontDevice* d : devices)
    if (d->backend == backend) mine.push_back(d);
  for (MciFrontDevice* d : mine) {
    // Even without notifications the play has to be stopped, or a later tick would reach a freed
    // device. The backend's own Shutdown is not called here.
    if (d->playback) backend->Stop(d->playback);
    Free(d);
  }
}

int MciFrontOpenDevices(const MciBackend* backend) {
  int n = 0;
  for (MciFrontDevice* d : devices)
    if (d->backend == backend) n++;
  return n;
}

// Returns string literals, which the caller must not free. Codes without a text of their own, such
// as MCIERR_INTERNAL, get the default one.
const char* MciErrorText(MCIERROR error) {
  switch (error) {
    case 0: return "The specified command was carried out.";
    case MCIERR_INVALID_DEVICE_ID: return "Invalid MCI device ID.";
    case MCIERR_UNRECOGNIZED_COMMAND: return "The driver cannot recognize the specified command.";
    case MCIERR_HARDWARE: return "The specified device cannot play right now.";
    case MCIERR_INVALID_DEVICE_NAME: return "The specified device is not open or is not recognized by MCI.";
    case MCIERR_OUT_OF_MEMORY: return "Not enough memory for the song.";
    case MCIERR_UNSUPPORTED_FUNCTION: return "The device cannot carry out the specified command.";
    case MCIERR_FILE_NOT_FOUND: return "Cannot find the specified file.";
    case MCIERR_OUTOFRANGE: return "The specified value is out of range.";
    case MCIERR_DEVICE_TYPE_REQUIRED: return "The device type is required.";
    case MCIERR_BAD_TIME_FORMAT: return "The specified time format is invalid.";
    case MCIERR_INVALID_FILE: return "The file is not a MIDI song the sequencer can play.";
    case MCIERR_NULL_PARAMETER_BLOCK: return "A null parameter block was passed to MCI.";
    case MCIERR_FILENAME_REQUIRED: return "A file name is required.";
    case MCIERR_DEVICE_NOT_INSTALLED: return "The specified device is not installed.";
    case MCIERR_SEQ_NOMIDIPRESENT: return "No synthesizer is available for the sequencer.";
    default: return "Unknown MCI error.";
  }
}
