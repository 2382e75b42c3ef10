// Control panel of the headless MCI service, for tests. The sequencer opens real song files and
// plays them on the virtual clock: a play started at virtual time t reaches tick k at t plus the
// time of k through the song's tempo map, and its end is posted to the callback window then.
//
// Commands are recorded ("MciOpen type=523 element=a.mid flags=3200", "MciPlay 1 flags=5
// from=0", "MciStop 1", "MciClose 1", "MciSet 1 format=0", "MciStatus 1 item=2"). Each fails
// with a given MCI error through HlFail with its name: MciOpen, MciPlay, MciStop, MciClose,
// MciSet, MciStatus; and "MciSynth" makes the sequencer's synthesizer unavailable at open.
// The synthesizer is made ready at the first open after the start or a shut-down
// ("MciSynthOpen") and released by the driver's Shutdown ("MciSynthClose").
#pragma once

int HlMciOpenDevices();
// 1 while the sequencer's synthesizer is made ready (from an open until the driver's Shutdown).
int HlMciSynthOpen();
