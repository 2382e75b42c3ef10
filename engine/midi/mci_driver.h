// The MCI sequencer driver (MOD_MCI): two media slots, slot 0 for a CD audio device and slot 1
// for the MIDI sequencer, opened, played, stopped and closed through MCI, with the end of a play
// reported by MM_MCINOTIFY to the main window. The player uses slot 1 only.
#pragma once
#include <cstdint>
#include "engine/platform/mci.h"

enum { MEDIA_SLOT_CD = 0, MEDIA_SLOT_SEQUENCER = 1, MEDIA_SLOT_COUNT = 2 };
// What MediaPositionMs gives for a closed slot (the status line shows it as 0 seconds).
enum : DWORD { MEDIA_CLOSED_POSITION = 524 };

struct MediaSlot {
  DWORD device_id;  // 0 while closed
  // The play parameters MCI_PLAY is given, in the slot's time format.
  HWND callback;    // the window that receives MM_MCINOTIFY: the main window
  DWORD from;
  DWORD to;
  WORD repeat;           // play again from `from` whenever a play ends successfully
  WORD play_flags;       // MCI_PLAY flags of the last play, reused for each repeat
  WORD playing;          // 1 from a play until it ends, fails or is stopped
  WORD close_when_done;  // close when a play ends successfully and does not repeat
  // Plays this slot's seeks replaced: their superseded notifications are not the slot's end.
  WORD seeks_pending;
};

// The loop of the next song MediaPlayFile plays, in the song's ticks; count 0: none.
struct MediaSongLoop {
  DWORD start_tick;
  DWORD end_tick;
  int32_t count;  // times back to the start before it plays on; -1 for as long as it plays
};

struct MediaState {
  MediaSlot media_slots[MEDIA_SLOT_COUNT];
  MediaSongLoop next_loop;  // UI thread; taken by the next MediaPlayFile
};
extern MediaState media;

// Closes nothing: every slot reads as closed and idle again (start-up, between tests).
void MediaResetState();

// Opens slot 1 with the file, in milliseconds, and plays it from 0 to the end with notification;
// the slot closes itself at the end unless it loops. Returns the open's MCI error code.
MCIERROR MediaPlayFile(const char* file_name, int loop);
// The next MediaPlayFile's song goes back from end_tick to start_tick `count` times (-1: for as
// long as it plays) before it plays on to its end; seeks keep what is left of the count.
void MediaArmLoop(DWORD start_tick, DWORD end_tick, int count);
// MCI_OPEN of the slot's device type, with the file as element when one is given.
MCIERROR MediaOpen(int slot, const char* file_name);
// MCI_PLAY with notification; a negative from or to is left out.
MCIERROR MediaPlay(int slot, long from, long to, int repeat);
MCIERROR MediaStop(int slot);
// Stops a play, closes the device: the close's result, 0 when the slot was closed.
MCIERROR MediaClose(int slot);
int MediaIsPlaying(int slot);
// Seek: a playing slot plays on from `ms` (in its time format, milliseconds for the sequencer),
// the sequencer bringing its state to that point first; repeat and close-when-done stay. The
// MCI result, MCIERR_HARDWARE when the slot does not play.
MCIERROR MediaSeekMs(int slot, DWORD ms);
// MCI_SET of the time format; a failure is reported as "Media-fmterr".
MCIERROR MediaSetTimeFormat(int slot, DWORD time_format);
// MCI_STATUS of one item (track < 0: no track); 0 when the status cannot be had.
DWORD MediaStatus(int slot, DWORD item, long track);
DWORD MediaPositionMs(int slot);
// The handler of MM_MCINOTIFY: wParam the notification code, lParam the device id.
void MediaNotify(WPARAM notify_code, LPARAM device_id);

int MediaInit();
void MediaTerm();

// The MCI sequencer module's record in the module table.
struct ModuleEntry;
extern const ModuleEntry mci_module;
