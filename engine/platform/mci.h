// MCI service: the media control commands the MCI module sends (open by device type id, play
// with notification, stop, close, set the time format, status), one routine in the shape of
// mciSendCommand.
//
// The sequencer device (MCI_DEVTYPE_SEQUENCER) plays a Standard MIDI File (or a RIFF RMID file)
// by name: the gtk binding through FluidSynth's MIDI file player on a synthesizer of its own
// (same SoundFont and audio output as the MIDI output devices), the headless binding on the
// virtual clock. The open checks the file and fails with MCIERR_INVALID_FILE for one that is
// not a song. A play with MCI_NOTIFY ends with MM_MCINOTIFY posted to the callback window:
// wParam MCI_NOTIFY_SUCCESSFUL when the song reached its end (or the play's MCI_TO),
// MCI_NOTIFY_ABORTED when it was stopped or closed, MCI_NOTIFY_SUPERSEDED when another play
// replaced it; lParam the device id. Device ids are never handed out twice in a process, so a
// late notification cannot be taken for one of a device opened later. No CD audio device exists.
#pragma once
#include <cstdint>
#include "engine/platform/wintypes.h"

typedef DWORD MCIERROR;
typedef UINT MCIDEVICEID;

// Commands.
enum : UINT {
  MCI_OPEN = 0x0803,
  MCI_CLOSE = 0x0804,
  MCI_PLAY = 0x0806,
  MCI_SEEK = 0x0807,
  MCI_STOP = 0x0808,
  MCI_PAUSE = 0x0809,
  MCI_SET = 0x080D,
  MCI_STATUS = 0x0814,
  MCI_RESUME = 0x0855,
};

// Flags common to every command, and those of single commands.
enum : DWORD {
  MCI_NOTIFY = 0x00000001,
  MCI_WAIT = 0x00000002,
  MCI_FROM = 0x00000004,
  MCI_TO = 0x00000008,
  MCI_TRACK = 0x00000010,
  MCI_OPEN_SHAREABLE = 0x00000100,
  MCI_OPEN_ELEMENT = 0x00000200,
  MCI_OPEN_ALIAS = 0x00000400,
  MCI_OPEN_ELEMENT_ID = 0x00000800,
  MCI_OPEN_TYPE_ID = 0x00001000,
  MCI_OPEN_TYPE = 0x00002000,
  MCI_STATUS_ITEM = 0x00000100,
  MCI_SET_TIME_FORMAT = 0x00000400,
  MCI_SEEK_TO_START = 0x00000100,
  MCI_SEEK_TO_END = 0x00000200,
  // The sequencer's loop (MCI_SET with MCI_SEQ_LOOP_PARMS): this system's own flag.
  MCI_SEQ_SET_LOOP = 0x02000000,
};

// Device types, given as type ids with MCI_OPEN_TYPE_ID.
enum : UINT { MCI_DEVTYPE_CD_AUDIO = 516, MCI_DEVTYPE_SEQUENCER = 523 };

// Notification codes (wParam of MM_MCINOTIFY).
enum : WPARAM {
  MCI_NOTIFY_SUCCESSFUL = 1,
  MCI_NOTIFY_SUPERSEDED = 2,
  MCI_NOTIFY_ABORTED = 4,
  MCI_NOTIFY_FAILURE = 8,
};

// Status items and modes.
enum : DWORD {
  MCI_STATUS_LENGTH = 1,
  MCI_STATUS_POSITION = 2,
  MCI_STATUS_NUMBER_OF_TRACKS = 3,
  MCI_STATUS_MODE = 4,
  MCI_STATUS_MEDIA_PRESENT = 5,
  MCI_STATUS_TIME_FORMAT = 6,
  MCI_STATUS_READY = 7,
  MCI_STATUS_CURRENT_TRACK = 8,
};
enum : DWORD { MCI_MODE_NOT_READY = 524, MCI_MODE_STOP = 525, MCI_MODE_PLAY = 526, MCI_MODE_SEEK = 528 };

// Time formats.
enum : DWORD { MCI_FORMAT_MILLISECONDS = 0, MCI_SEQ_FORMAT_SONGPTR = 0x4001 };

// Errors, with the multimedia system's numbers; 0 is success.
enum : MCIERROR {
  MCIERR_BASE = 256,
  MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1,
  MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5,
  MCIERR_HARDWARE = MCIERR_BASE + 6,
  MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7,
  MCIERR_OUT_OF_MEMORY = MCIERR_BASE + 8,
  MCIERR_DEVICE_OPEN = MCIERR_BASE + 9,
  MCIERR_CANNOT_LOAD_DRIVER = MCIERR_BASE + 10,
  MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18,
  MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19,
  MCIERR_INTERNAL = MCIERR_BASE + 21,
  MCIERR_OUTOFRANGE = MCIERR_BASE + 26,
  MCIERR_FLAGS_NOT_COMPATIBLE = MCIERR_BASE + 28,
  MCIERR_DEVICE_TYPE_REQUIRED = MCIERR_BASE + 31,
  MCIERR_BAD_TIME_FORMAT = MCIERR_BASE + 37,
  MCIERR_INVALID_FILE = MCIERR_BASE + 40,
  MCIERR_NULL_PARAMETER_BLOCK = MCIERR_BASE + 41,
  MCIERR_FILENAME_REQUIRED = MCIERR_BASE + 48,
  MCIERR_DEVICE_NOT_INSTALLED = MCIERR_BASE + 50,
  MCIERR_SEQ_PORT_INUSE = MCIERR_BASE + 81,
  MCIERR_SEQ_NOMIDIPRESENT = MCIERR_BASE + 87,
};

// Parameter blocks. dwCallback is the window that receives MM_MCINOTIFY.
struct MCI_GENERIC_PARMS {
  HWND dwCallback;
};
struct MCI_OPEN_PARMS {
  HWND dwCallback;
  MCIDEVICEID wDeviceID;        // out: the new device's id
  const char* lpstrDeviceType;  // with MCI_OPEN_TYPE_ID: the type id itself, cast
  const char* lpstrElementName; // the file, with MCI_OPEN_ELEMENT
  const char* lpstrAlias;
};
struct MCI_PLAY_PARMS {
  HWND dwCallback;
  DWORD dwFrom;
  DWORD dwTo;
};
struct MCI_SET_PARMS {
  HWND dwCallback;
  DWORD dwTimeFormat;
  DWORD dwAudio;
};
// The loop of the song open on a sequencer, in ticks whatever the time format: each play that
// starts before dwLoopEnd and reaches it goes back to dwLoopStart (every note let go first),
// lLoopCount times over the device's plays from then on (-1: every time), then plays on.
// dwLoopStart at or after dwLoopEnd, or a count of 0, sets no loop.
struct MCI_SEQ_LOOP_PARMS {
  HWND dwCallback;
  DWORD dwLoopStart;
  DWORD dwLoopEnd;
  LONG lLoopCount;
};
struct MCI_STATUS_PARMS {
  HWND dwCallback;
  uintptr_t dwReturn;  // out
  DWORD dwItem;
  DWORD dwTrack;
};

struct MciDriver {
  const char* name;
  // mciSendCommand: device 0 for MCI_OPEN, otherwise an id from a successful open.
  MCIERROR (*SendCommand)(MCIDEVICEID device, UINT message, DWORD flags, void* params);
  // Releases what the binding keeps between opens (the sequencer's synthesizer, with its
  // SoundFont): at the module's end, and when the player leaves this driver for another. Devices
  // still open are closed first, with their notifications aborted. A later open makes it anew.
  void (*Shutdown)();
};

extern const MciDriver* mci_driver;
extern const MciDriver mci_headless;
extern const MciDriver mci_fluidsynth;

// The text of an MCI error, for messages.
const char* MciErrorText(MCIERROR error);
