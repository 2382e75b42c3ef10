// ALSA sequencer ports as MIDI output devices. One sequencer client per process ("Orvion"), one
// port of ours per open device, connected to the chosen destination; events go out directly.
#include "engine/platform/desktop/midi_out_alsa.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

struct AlsaOut {
  int my_port;
  AlsaPort dest;
  snd_midi_event_t* encoder;
};

namespace {
std::mutex seq_lock;  // the sequencer handle is shared by every device and thread
snd_seq_t* seq = nullptr;
bool seq_tried = false;

// alsa-lib prints its errors to stderr; a missing sequencer is an ordinary case here.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

snd_seq_t* Sequencer() {
  if (!seq_tried) {
    seq_tried = true;
    snd_lib_error_set_handler(SilentAlsaErrors);
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
      seq = nullptr;
    } else {
      snd_seq_set_client_name(seq, "Orvion");
    }
  }
  return seq;
}
}  // namespace

namespace {
std::vector<AlsaPort> ports;  // under seq_lock
bool listed = false;
std::atomic<void (*)()> ports_changed{nullptr};
std::once_flag listener_started;

// Lists the writable ports of every other client (seq_lock held).
std::vector<AlsaPort> ListPorts(snd_seq_t* s) {
  std::vector<AlsaPort> found;
  const int self = snd_seq_client_id(s);
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(s, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(s, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      const unsigned need = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      found.push_back({id, snd_seq_port_info_get_port(port),
                       std::string(snd_seq_client_info_get_name(client)) + ": " +
                           snd_seq_port_info_get_name(port)});
    }
  }
  return found;
}

bool SamePorts(const std::vector<AlsaPort>& a, const std::vector<AlsaPort>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].client != b[i].client || a[i].port != b[i].port || a[i].name != b[i].name)
      return false;
  return true;
}

// Lists the ports anew; true when the list changed.
bool Relist() {
  std::lock_guard<std::mutex> g(seq_lock);
  snd_seq_t* s = Sequencer();
  if (!s) return false;
  std::vector<AlsaPort> found = ListPorts(s);
  if (listed && SamePorts(found, ports)) return false;
  ports = std::move(found);
  listed = true;
  return true;
}

// The listening thread: a client of its own, subscribed to the System Announce port, lists
// the ports again after every announcement of a client or port starting, ending or changing.
// It runs for the rest of the process.
void Listen(snd_seq_t* in) {
  const int count = snd_seq_poll_descriptors_count(in, POLLIN);
  std::vector<pollfd> fds((size_t)(count > 0 ? count : 1));
  for (;;) {
    snd_seq_poll_descriptors(in, fds.data(), (unsigned)fds.size(), POLLIN);
    if (poll(fds.data(), (nfds_t)fds.size(), -1) < 0) continue;
    for (const pollfd& p : fds)
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {  // the sequencer went away
        snd_seq_close(in);
        return;
      }
    bool relist = false;
    snd_seq_event_t* ev = nullptr;
    int got;
    while ((got = snd_seq_event_input(in, &ev)) >= 0 && ev) {
      switch (ev->type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE: relist = true; break;
        default: break;
      }
      if (snd_seq_event_input_pending(in, 0) <= 0) break;
    }
    if (got == -ENOSPC) relist = true;  // announcements were lost: list anyway
    if (relist && Relist())
      if (void (*changed)() = ports_changed.load()) changed();
  }
}

void StartListener() {
  {
    std::lock_guard<std::mutex> g(seq_lock);
    if (!Sequencer()) return;  // no sequencer: nothing comes or goes
  }
  snd_seq_t* in = nullptr;
  if (snd_seq_open(&in, "default", SND_SEQ_OPEN_INPUT, 0) < 0) return;
  snd_seq_set_client_name(in, "Orvion monitor");
  const int port = snd_seq_create_simple_port(
      in, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
      SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0 ||
      snd_seq_connect_from(in, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
    snd_seq_close(in);
    return;
  }
  try {
    std::thread(Listen, in).detach();
  } catch (...) {
    snd_seq_close(in);
  }
}
}  // namespace

std::vector<AlsaPort> AlsaPorts() {
  {
    std::lock_guard<std::mutex> g(seq_lock);
    if (listed) return ports;
  }
  Relist();
  std::lock_guard<std::mutex> g(seq_lock);
  listed = true;
  return ports;
}

void AlsaSetPortsChanged(void (*changed)()) {
  ports_changed = changed;
  if (changed) std::call_once(listener_started, StartListener);
}

AlsaOut* AlsaOpen(const AlsaPort& dest) {
  std::lock_guard<std::mutex> g(seq_lock);
  snd_seq_t* s = Sequencer();
  if (!s) return nullptr;
  const int my_port = snd_seq_create_simple_port(
      s, "Orvion out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (my_port < 0) return nullptr;
  if (snd_seq_connect_to(s, my_port, dest.client, dest.port) < 0) {
    snd_seq_delete_simple_port(s, my_port);
    return nullptr;
  }
  snd_midi_event_t* encoder = nullptr;
  if (snd_midi_event_new(16, &encoder) < 0) {
    snd_seq_delete_simple_port(s, my_port);
    return nullptr;
  }
  return new AlsaOut{my_port, dest, encoder};
}

int AlsaEncode(snd_midi_event_t* encoder, const uint8_t* bytes, int length, snd_seq_event_t* ev) {
  if (!bytes || length <= 0 || !ev) return 0;
  snd_seq_ev_clear(ev);
  if (bytes[0] == 0xF0) {
    // Only a whole message: an unfinished one would leave the receiver waiting inside it.
    if (length < 2 || bytes[length - 1] != 0xF7) return 0;
    snd_seq_ev_set_sysex(ev, (unsigned)length, (void*)bytes);
    return 1;
  }
  if (bytes[0] == 0xF7 || !encoder) return 0;
  snd_midi_event_reset_encode(encoder);
  return snd_midi_event_encode(encoder, bytes, length, ev) > 0 && ev->type != SND_SEQ_EVENT_NONE;
}

int AlsaSend(AlsaOut* out, const uint8_t* bytes, int length) {
  if (!out || length <= 0) return 0;
  std::lock_guard<std::mutex> g(seq_lock);
  snd_seq_event_t ev;
  if (!AlsaEncode(out->encoder, bytes, length, &ev)) return 0;
  snd_seq_ev_set_source(&ev, out->my_port);
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  return snd_seq_event_output_direct(seq, &ev) >= 0;
}

void AlsaClose(AlsaOut* out) {
  if (!out) return;
  std::lock_guard<std::mutex> g(seq_lock);
  if (seq) snd_seq_delete_simple_port(seq, out->my_port);
  snd_midi_event_free(out->encoder);
  delete out;
}
