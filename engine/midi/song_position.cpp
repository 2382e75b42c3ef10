// The walk to a point of a song without a sound, the state gathered on the way, and the
// messages that give a device that state.
#include "engine/midi/song_position.h"

#include <strings.h>

#include <cstring>

#include "engine/midi/midi_file.h"

namespace {

const uint8_t* TrackEnd(const MidiTrack* track) { return track->start + track->length; }

// The system exclusive resets that put a synthesizer back to its defaults: GM System On, GM2
// System On, GM System Off, the GS reset and XG System On (device numbers as the song has them).
bool IsReset(const uint8_t* data, uint32_t length) {
  if (length >= 5 && data[0] == 0x7E && data[2] == 0x09 &&
      (data[3] == 0x01 || data[3] == 0x02 || data[3] == 0x03))
    return true;
  if (length >= 9 && data[0] == 0x41 && data[2] == 0x42 && data[3] == 0x12 && data[4] == 0x40 &&
      data[5] == 0x00 && data[6] == 0x7F)
    return true;
  if (length >= 7 && data[0] == 0x43 && (data[1] & 0xF0) == 0x10 && data[2] == 0x4C &&
      data[3] == 0x00 && data[4] == 0x00 && data[5] == 0x7E)
    return true;
  return false;
}

bool IsMasterVolume(const uint8_t* data, uint32_t length) {
  return length >= 6 && data[0] == 0x7F && data[2] == 0x04 && data[3] == 0x01;
}

void ClearChannel(ChaseChannel* c) {
  memset(c, 0, sizeof *c);
  c->program = -1;
  c->pitch_bend = -1;
  c->pressure = -1;
}

// The controllers Reset All Controllers leaves alone: bank, volume, pan, the effect depths and
// the parameter numbers' data (the selection itself is reset).
bool KeptByReset(int controller) {
  return controller == 0 || controller == 32 || controller == 7 || controller == 10 ||
         (controller >= 91 && controller <= 95) || controller == 6 || controller == 38;
}

ChaseParam* SelectedParam(ChaseChannel* c) {
  if (c->param_kind == 0) return nullptr;
  const uint8_t nrpn = c->param_kind == 2;
  const uint8_t msb = c->controller[nrpn ? 99 : 101], lsb = c->controller[nrpn ? 98 : 100];
  if (!c->controller_set[nrpn ? 99 : 101] || !c->controller_set[nrpn ? 98 : 100]) return nullptr;
  if (msb == 127 && lsb == 127) return nullptr;  // the null parameter
  for (int i = 0; i < c->param_count; i++)
    if (c->params[i].nrpn == nrpn && c->params[i].msb == msb && c->params[i].lsb == lsb)
      return &c->params[i];
  if (c->param_count == SONG_CHASE_PARAMS) return nullptr;  // more than kept: dropped
  ChaseParam* p = &c->params[c->param_count++];
  *p = ChaseParam{nrpn, msb, lsb, 0, 0, 0};
  return p;
}

uint64_t TimeOf(const SongChase* chase, uint64_t tick);

void Mark(SongChase* chase, int64_t* tick, uint64_t* time) {
  if (*tick >= 0) return;  // the first one counts
  *tick = (int64_t)chase->taking_tick;
  *time = TimeOf(chase, chase->taking_tick);
}

void Controller(SongChase* chase, int ch, uint8_t controller, uint8_t value) {
  ChaseChannel* c = &chase->channels[ch];
  if (controller == 111) Mark(chase, &chase->cc111_tick, &chase->cc111_time);
  switch (controller) {
    case 6:
    case 38:
      if (ChaseParam* p = SelectedParam(c)) {
        if (controller == 6) {
          p->data_msb = value;
        } else {
          p->data_lsb = value;
          p->has_lsb = 1;
        }
      }
      return;
    case 96:
    case 97:  // increments of a parameter: too rare in songs to follow
      return;
    case 98:
    case 99:
      c->param_kind = 2;
      break;
    case 100:
    case 101:
      c->param_kind = 1;
      break;
    case 120:
    case 123:  // sound and notes off: nothing that lasts
      return;
    case 121:
      for (int k = 0; k < 128; k++)
        if (!KeptByReset(k)) c->controller_set[k] = 0;
      c->pitch_bend = -1;
      c->pressure = -1;
      c->param_kind = 0;
      return;
    default:
      break;
  }
  if (controller == 7) chase->channel_sets[ch] |= SONG_SETS_VOLUME;
  if (controller == 10) chase->channel_sets[ch] |= SONG_SETS_PAN;
  if (controller == 91) chase->channel_sets[ch] |= SONG_SETS_REVERB;
  if (controller == 93) chase->channel_sets[ch] |= SONG_SETS_CHORUS;
  c->controller_set[controller] = 1;
  c->controller[controller] = value;
}

void ChannelMessage(SongChase* chase, uint8_t status, uint8_t d1, uint8_t d2) {
  const int ch = status & 0x0F;
  ChaseChannel* c = &chase->channels[ch];
  switch (status & 0xF0) {
    case 0xB0: Controller(chase, ch, d1, d2); break;
    case 0xC0:
      c->program = d1;
      chase->channel_sets[ch] |= SONG_SETS_PROGRAM;
      break;
    case 0xD0: c->pressure = d1; break;
    case 0xE0: c->pitch_bend = d1 | d2 << 7; break;
    default: break;  // notes and polyphonic pressure belong to the stretch skipped
  }
}

void SystemExclusive(SongChase* chase, const uint8_t* event, const uint8_t* data, uint32_t length) {
  if (*event != 0xF0) return;  // an escape (F7) carries no message of its own to keep
  if (IsReset(data, length)) {
    chase->reset = event;
    chase->master_volume = nullptr;
    chase->sysex_count = 0;
    for (ChaseChannel& c : chase->channels) ClearChannel(&c);
    return;
  }
  if (IsMasterVolume(data, length)) {
    chase->master_volume = event;
    return;
  }
  if (chase->sysex_count < SONG_CHASE_SYSEX_MAX) chase->sysex[chase->sysex_count++] = event;
}

void Tempo(SongChase* chase, uint64_t tick, const uint8_t* data) {
  const uint32_t t = (uint32_t)data[0] << 16 | (uint32_t)data[1] << 8 | data[2];
  if (t == 0) return;  // ignored by both drivers
  chase->segment_time += (tick - chase->segment_tick) * chase->tempo_us;
  chase->segment_tick = tick;
  chase->tempo_us = t;
  chase->tempo_changes++;
}

// Takes in the event at the track's cursor, at `tick`, as a driver plays it (running status,
// loop marker). Returns the position after it, or null when the track ends there.
uint8_t* TakeEvent(SongChase* chase, MidiTrack* track, uint64_t tick) {
  chase->taking_tick = tick;
  const uint8_t* end = TrackEnd(track);
  uint8_t* p = track->cursor;
  if (p >= end) return nullptr;
  const uint8_t first = *p;
  if (first == 0xFF) {
    if (end - p < 2) return nullptr;
    uint32_t length;
    uint8_t* data = ReadVarLen(p + 2, end, &length);
    if (!data || length > (uint32_t)(end - data)) return nullptr;
    if (p[1] == 0x2F) return nullptr;
    if (p[1] == 0x51 && length >= 3) Tempo(chase, tick, data);
    if ((p[1] == 0x01 || p[1] == 0x06) && (length == 9 || length == 7)) {
      if (length == 9 && strncasecmp((const char*)data, "loopStart", 9) == 0)
        Mark(chase, &chase->loop_start_tick, &chase->loop_start_time);
      else if (length == 7 && strncasecmp((const char*)data, "loopEnd", 7) == 0)
        Mark(chase, &chase->loop_end_tick, &chase->loop_end_time);
    }
    if (p[1] == 0x7F && length >= 2 && data[0] == 0x77 && data[1] == 0x00)
      track->loop_point = data + length;
    return data + length;
  }
  if (first == 0xF0 || first == 0xF7) {
    uint32_t length;
    uint8_t* data = ReadVarLen(p + 1, end, &length);
    if (!data || length > (uint32_t)(end - data)) return nullptr;
    SystemExclusive(chase, p, data, length);
    return data + length;
  }
  const bool has_status = first >= 0x80;
  const uint8_t status = has_status ? first : (uint8_t)(track->running_status & 0xFF);
  const int data_bytes = MidiShortLength(status) - 1;
  uint8_t* d = has_status ? p + 1 : p;
  if (end - d < data_bytes) return nullptr;
  if (status < 0x80) return d + data_bytes;  // no status yet: the drivers skip them too
  const uint8_t d1 = d[0], d2 = data_bytes == 2 ? d[1] : 0;
  if (has_status) track->running_status = status | (uint32_t)d1 << 8 | (uint32_t)d2 << 16;
  // Data bytes are 7 bits; a file may hold others, which the device takes as 7-bit values too.
  if (status < 0xF0) ChannelMessage(chase, status, d1 & 0x7F, d2 & 0x7F);
  return d + data_bytes;
}

uint64_t TimeOf(const SongChase* chase, uint64_t tick) {
  return chase->segment_time + (tick - chase->segment_tick) * chase->tempo_us;
}

void Ended(SongChase* chase, uint64_t tick) {
  if (tick > chase->end_tick) chase->end_tick = tick;
}

void Begin(SongChase* chase) {
  memset(chase, 0, sizeof *chase);
  chase->tempo_us = 500000;
  chase->cc111_tick = chase->loop_start_tick = chase->loop_end_tick = -1;
  for (ChaseChannel& c : chase->channels) ClearChannel(&c);
}

}  // namespace

// The walk to the first tick whose time is at or after `target` (µs × division), or to
// `target_tick`, whichever comes first.
static void ChaseTo(MidiSong* song, uint64_t target, uint64_t target_tick, SongChase* chase) {
  uint64_t tick = 0;
  for (;;) {
    uint32_t step = UINT32_MAX;
    for (int i = 0; i < song->track_count; i++) {
      const MidiTrack* track = &song->tracks[i];
      if (track->cursor && track->wait < step) step = track->wait;
    }
    if (step == UINT32_MAX) {  // every track has ended before the point
      chase->tick = tick > chase->end_tick ? tick : chase->end_tick;
      chase->time = TimeOf(chase, chase->tick);
      return;
    }
    uint64_t next = tick + step;
    if (next >= target_tick) {  // the point is that tick
      for (int i = 0; i < song->track_count; i++)
        if (song->tracks[i].cursor) song->tracks[i].wait -= (uint32_t)(target_tick - tick);
      chase->tick = target_tick;
      chase->time = TimeOf(chase, target_tick);
      return;
    }
    if (TimeOf(chase, next) >= target) {
      // The point lies in the quiet stretch before `next` (or on it): the first tick there whose
      // time has come.
      const uint64_t from = TimeOf(chase, tick);
      uint64_t at = tick;
      if (target > from) {
        const uint64_t over = target - chase->segment_time;
        at = chase->segment_tick + (over + chase->tempo_us - 1) / chase->tempo_us;
        if (at < tick) at = tick;
        if (at > next) at = next;
      }
      for (int i = 0; i < song->track_count; i++)
        if (song->tracks[i].cursor) song->tracks[i].wait -= (uint32_t)(at - tick);
      chase->tick = at;
      chase->time = TimeOf(chase, at);
      return;
    }
    for (int i = 0; i < song->track_count; i++)
      if (song->tracks[i].cursor) song->tracks[i].wait -= step;
    tick = next;
    for (int i = 0; i < song->track_count; i++) {
      MidiTrack* track = &song->tracks[i];
      while (track->cursor && track->wait == 0) {
        uint8_t* p = TakeEvent(chase, track, tick);
        if (p) p = ReadVarLen(p, TrackEnd(track), &track->wait);
        if (!p) Ended(chase, tick);
        track->cursor = p;
      }
    }
  }
}

void SongChaseTo(MidiSong* song, uint64_t target_us, SongChase* chase) {
  Begin(chase);
  RewindTracks(song);
  if (song->division <= 0) return;
  const uint64_t division = (uint64_t)song->division;
  ChaseTo(song, target_us > UINT64_MAX / division ? UINT64_MAX : target_us * division, UINT64_MAX,
          chase);
}

void SongChaseToTick(MidiSong* song, uint64_t tick, SongChase* chase) {
  Begin(chase);
  RewindTracks(song);
  if (song->division <= 0) return;
  ChaseTo(song, UINT64_MAX, tick, chase);
}

void SongMeasure(MidiSong* song, SongInfo* info) {
  info->length_us = -1;
  info->tempo_changes = 0;
  memset(info->defaults, 0, sizeof info->defaults);
  info->loop_start_tick = info->loop_end_tick = -1;
  info->loop_start_time = info->loop_end_time = 0;
  if (song->division > 0) {
    static SongChase chase;  // UI thread only; too large for the stack of every caller
    SongChaseTo(song, UINT64_MAX, &chase);
    info->length_us = (int64_t)(chase.time / (uint64_t)song->division);
    info->tempo_changes = chase.tempo_changes;
    memcpy(info->defaults, chase.channel_sets, sizeof info->defaults);
    // The marker pair wins over controller 111; a loop of no length is none.
    info->loop_end_tick = (int64_t)chase.tick;
    info->loop_end_time = chase.time;
    if (chase.loop_start_tick >= 0) {
      info->loop_start_tick = chase.loop_start_tick;
      info->loop_start_time = chase.loop_start_time;
      if (chase.loop_end_tick > chase.loop_start_tick) {
        info->loop_end_tick = chase.loop_end_tick;
        info->loop_end_time = chase.loop_end_time;
      }
    } else if (chase.cc111_tick >= 0) {
      info->loop_start_tick = chase.cc111_tick;
      info->loop_start_time = chase.cc111_time;
    }
    if (info->loop_start_tick >= 0 && info->loop_end_time <= info->loop_start_time)
      info->loop_start_tick = info->loop_end_tick = -1;
  }
  // As loading left the tracks: the drivers set them up at play.
  for (int i = 0; i < song->track_count; i++) {
    MidiTrack* track = &song->tracks[i];
    track->cursor = nullptr;
    track->loop_point = nullptr;
    track->wait = 0;
    track->running_status = 0;
  }
}

int64_t MidiSongLengthMs(int number) {
  if (number < 0 || number >= MIDI_MAX_SONGS || !songs.song_table[number]) return -1;
  const int64_t us = songs.song_info[number].length_us;
  return us < 0 ? -1 : us / 1000;
}

namespace {

void Short(const ChaseSink& sink, uint32_t status, uint32_t d1, uint32_t d2 = 0) {
  sink.short_message(status | (d1 & 0x7F) << 8 | (d2 & 0x7F) << 16, sink.context);
}

void Long(const ChaseSink& sink, const uint8_t* event) {
  // Kept events were read whole at the walk: the length is there.
  uint32_t length;
  const uint8_t* data = ReadVarLen((uint8_t*)event + 1, event + 6, &length);
  if (!data) return;
  static uint8_t bytes[MIDI_LONG_BUFFER_SIZE];  // UI thread
  if (length + 1 > sizeof bytes) return;  // longer than the drivers ever send
  bytes[0] = 0xF0;
  memcpy(bytes + 1, data, length);
  sink.long_message(bytes, length + 1, sink.context);
}

}  // namespace

void SongChaseSend(const SongChase* chase, const uint8_t* defaults, int pedal, ChaseSink sink) {
  if (chase->reset) Long(sink, chase->reset);
  if (chase->master_volume) Long(sink, chase->master_volume);
  for (int i = 0; i < chase->sysex_count; i++) Long(sink, chase->sysex[i]);
  for (int ch = 0; ch < MIDI_CHANNELS; ch++) {
    const ChaseChannel* c = &chase->channels[ch];
    const uint32_t cc = 0xB0u + (uint32_t)ch;
    const uint8_t later = defaults ? (uint8_t)(defaults[ch] & ~chase->channel_sets[ch]) : 0;
    Short(sink, cc, 121, 0);
    if (c->program >= 0 || (later & SONG_SETS_PROGRAM)) {
      Short(sink, cc, 0, c->controller_set[0] ? c->controller[0] : 0);
      Short(sink, cc, 32, c->controller_set[32] ? c->controller[32] : 0);
      Short(sink, 0xC0u + (uint32_t)ch, c->program >= 0 ? (uint32_t)c->program : 0u);
    } else {
      if (c->controller_set[0]) Short(sink, cc, 0, c->controller[0]);
      if (c->controller_set[32]) Short(sink, cc, 32, c->controller[32]);
    }
    if (later & SONG_SETS_VOLUME) Short(sink, cc, 7, 100);
    if (later & SONG_SETS_PAN) Short(sink, cc, 10, 64);
    if (later & SONG_SETS_REVERB) Short(sink, cc, 91, 40);
    if (later & SONG_SETS_CHORUS) Short(sink, cc, 93, 0);
    for (int k = 1; k < 128; k++) {
      if (!c->controller_set[k] || k == 32) continue;
      // Parameter numbers and their data go out below, in their own order.
      if (k == 6 || k == 38 || (k >= 98 && k <= 101)) continue;
      if (k == 64 && !pedal) continue;
      Short(sink, cc, (uint32_t)k, c->controller[k]);
    }
    for (int i = 0; i < c->param_count; i++) {
      const ChaseParam* p = &c->params[i];
      Short(sink, cc, p->nrpn ? 99 : 101, p->msb);
      Short(sink, cc, p->nrpn ? 98 : 100, p->lsb);
      Short(sink, cc, 6, p->data_msb);
      if (p->has_lsb) Short(sink, cc, 38, p->data_lsb);
    }
    // The parameter selected last stays selected, as the song left it.
    if (c->param_kind) {
      const int msb = c->param_kind == 2 ? 99 : 101, lsb = c->param_kind == 2 ? 98 : 100;
      Short(sink, cc, (uint32_t)msb, c->controller_set[msb] ? c->controller[msb] : 127);
      Short(sink, cc, (uint32_t)lsb, c->controller_set[lsb] ? c->controller[lsb] : 127);
    }
    if (c->pitch_bend >= 0)
      Short(sink, 0xE0u + (uint32_t)ch, (uint32_t)c->pitch_bend & 0x7F, (uint32_t)c->pitch_bend >> 7);
    if (c->pressure >= 0) Short(sink, 0xD0u + (uint32_t)ch, (uint32_t)c->pressure);
  }
}
