// The MCI sequencer driver: media slots on MCI devices, and what a play's end notification does
// to its slot (repeat, close, or stay open).
#include "engine/midi/mci_driver.h"

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

MediaState media;

void MediaResetState() {
  media = MediaState{};
}

// Device type of each slot.
static const UINT kSlotType[MEDIA_SLOT_COUNT] = {MCI_DEVTYPE_CD_AUDIO, MCI_DEVTYPE_SEQUENCER};

static bool ValidSlot(int slot) { return slot >= 0 && slot < MEDIA_SLOT_COUNT; }

static MCIERROR SendPlay(MediaSlot* s) {
  MCI_PLAY_PARMS p = {s->callback, s->from, s->to};
  return mci_driver->SendCommand(s->device_id, MCI_PLAY, s->play_flags, &p);
}

MCIERROR MediaOpen(int slot, const char* file_name) {
  if (!ValidSlot(slot)) return MCIERR_INVALID_DEVICE_ID;
  MCI_OPEN_PARMS p = {};
  p.lpstrDeviceType = (const char*)(uintptr_t)kSlotType[slot];
  DWORD flags = MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID;
  if (file_name) {
    p.lpstrElementName = file_name;
    flags |= MCI_OPEN_ELEMENT;
  }
  MCIERROR r = mci_driver->SendCommand(0, MCI_OPEN, flags, &p);
  last_result = (HRESULT)r;
  if (r == 0) {
    media.media_slots[slot].device_id = p.wDeviceID;
    media.media_slots[slot].seeks_pending = 0;
  }
  return r;
}

MCIERROR MediaPlay(int slot, long from, long to, int repeat) {
  if (!ValidSlot(slot)) return MCIERR_INVALID_DEVICE_ID;
  MediaSlot* s = &media.media_slots[slot];
  s->callback = engine.window;
  DWORD flags = MCI_NOTIFY;
  if (from >= 0) {
    s->from = (DWORD)from;
    flags |= MCI_FROM;
  }
  if (to >= 0) {
    s->to = (DWORD)to;
    flags |= MCI_TO;
  }
  s->repeat = repeat ? 1 : 0;
  s->play_flags = (WORD)flags;
  s->playing = 1;
  s->close_when_done = 0;
  MCIERROR r = SendPlay(s);
  // A play MCI refused never ends with a notification.
  if (r != 0) s->playing = 0;
  return r;
}

void MediaArmLoop(DWORD start_tick, DWORD end_tick, int count) {
  media.next_loop = MediaSongLoop{start_tick, end_tick, count};
}

// The armed loop on the slot's song, before its play starts; taken once.
static void SendLoop(int slot) {
  const MediaSongLoop loop = media.next_loop;
  media.next_loop = MediaSongLoop{};
  if (loop.count == 0) return;
  MediaSlot* s = &media.media_slots[slot];
  MCI_SEQ_LOOP_PARMS p = {s->callback, loop.start_tick, loop.end_tick, loop.count};
  // A sequencer without loops still plays the song through.
  mci_driver->SendCommand(s->device_id, MCI_SET, MCI_SEQ_SET_LOOP, &p);
}

MCIERROR MediaPlayFile(const char* file_name, int loop) {
  MCIERROR r = MediaOpen(MEDIA_SLOT_SEQUENCER, file_name);
  if (r != 0) media.next_loop = MediaSongLoop{};
  if (r == 0) {
    MediaSetTimeFormat(MEDIA_SLOT_SEQUENCER, MCI_FORMAT_MILLISECONDS);
    SendLoop(MEDIA_SLOT_SEQUENCER);
    MediaPlay(MEDIA_SLOT_SEQUENCER, 0, -1, loop);
  }
  media.media_slots[MEDIA_SLOT_SEQUENCER].close_when_done = 1;
  return r;
}

MCIERROR MediaStop(int slot) {
  if (!ValidSlot(slot)) return MCIERR_INVALID_DEVICE_ID;
  MediaSlot* s = &media.media_slots[slot];
  MCI_GENERIC_PARMS p = {s->callback};
  MCIERROR r = mci_driver->SendCommand(s->device_id, MCI_STOP, 0, &p);
  s->playing = 0;
  return r;
}

MCIERROR MediaClose(int slot) {
  if (!ValidSlot(slot)) return 0;
  MediaSlot* s = &media.media_slots[slot];
  if (s->playing) MediaStop(slot);
  MCIERROR r = 0;
  if (s->device_id != 0) {
    MCI_GENERIC_PARMS p = {s->callback};
    r = mci_driver->SendCommand(s->device_id, MCI_CLOSE, 0, &p);
  }
  s->device_id = 0;
  return r;
}

MCIERROR MediaSeekMs(int slot, DWORD ms) {
  if (!ValidSlot(slot)) return MCIERR_INVALID_DEVICE_ID;
  MediaSlot* s = &media.media_slots[slot];
  if (!s->playing || s->device_id == 0) return MCIERR_HARDWARE;
  // A play from the new point replaces the one under way, whose notification says so.
  s->callback = engine.window;
  s->from = ms;
  s->play_flags = (WORD)((s->play_flags & ~MCI_TO) | MCI_NOTIFY | MCI_FROM);
  s->seeks_pending++;
  MCIERROR r = SendPlay(s);
  if (r != 0) {
    s->seeks_pending--;
    return r;
  }
  // Later repeats start again from the song's start.
  s->from = 0;
  return 0;
}

int MediaIsPlaying(int slot) { return ValidSlot(slot) ? media.media_slots[slot].playing : 0; }

MCIERROR MediaSetTimeFormat(int slot, DWORD time_format) {
  if (!ValidSlot(slot)) return MCIERR_INVALID_DEVICE_ID;
  MCI_SET_PARMS p = {};
  p.dwTimeFormat = time_format;
  MCIERROR r = mci_driver->SendCommand(media.media_slots[slot].device_id, MCI_SET,
                                       MCI_SET_TIME_FORMAT, &p);
  last_result = (HRESULT)r;
  if (r != 0) ReportDxError("Media-fmterr");
  return r;
}

DWORD MediaStatus(int slot, DWORD item, long track) {
  if (!ValidSlot(slot)) return 0;
  MCI_STATUS_PARMS p = {};
  p.dwItem = item;
  DWORD flags = MCI_STATUS_ITEM;
  if (track >= 0) {
    p.dwTrack = (DWORD)track;
    flags |= MCI_TRACK;
  }
  // dwReturn stays 0 when the status fails.
  mci_driver->SendCommand(media.media_slots[slot].device_id, MCI_STATUS, flags, &p);
  return (DWORD)p.dwReturn;
}

DWORD MediaPositionMs(int slot) {
  if (!ValidSlot(slot) || media.media_slots[slot].device_id == 0) return MEDIA_CLOSED_POSITION;
  return MediaStatus(slot, MCI_STATUS_POSITION, -1);
}

void MediaNotify(WPARAM notify_code, LPARAM device_id) {
  int slot = (DWORD)device_id == media.media_slots[MEDIA_SLOT_SEQUENCER].device_id
                 ? MEDIA_SLOT_SEQUENCER
                 : MEDIA_SLOT_CD;
  MediaSlot* s = &media.media_slots[slot];
  if (notify_code == MCI_NOTIFY_SUCCESSFUL) {
    // A play stopped meanwhile is not started again by its late success.
    if (s->repeat && s->playing) {
      if (SendPlay(s) != 0) s->playing = 0;
      return;
    }
    if (s->close_when_done) MediaClose(slot);
    s->playing = 0;
    return;
  }
  // A seek's own replaced play: the slot plays on.
  if (notify_code == MCI_NOTIFY_SUPERSEDED && s->seeks_pending) {
    s->seeks_pending--;
    return;
  }
  // Superseded, aborted or failed.
  s->playing = 0;
  MediaClose(slot);
}

int MediaInit() { return 1; }

void MediaTerm() {
  MediaClose(MEDIA_SLOT_CD);
  MediaClose(MEDIA_SLOT_SEQUENCER);
  // The sequencer's synthesizer goes with the module.
  mci_driver->Shutdown();
}
