// Control panel of the headless media control service, for tests. Open records
// "MediaControlOpen <name>" (it fails through HlFail "MediaControlOpen"), each Publish records
// "MediaControlChanged <field>" for every field that differs from the last state (as the
// desktop binding signals them), Seeked records "MediaControlSeeked <us>".
#pragma once
#include "engine/platform/media_control.h"

// Whether the service is open, and the last state published.
int HlMediaControlOpen();
const MediaControlState& HlMediaControlState();
// A command from the desktop: queued, and WM_MEDIA_CONTROL posted to the main window.
void HlMediaControlSend(const MediaCommand& command);
void HlMediaControlSend(int kind, double value = 0, int64_t offset_us = 0, const char* text = "");
