// Control panel of the headless session service, for tests. Register records
// "SessionRegister <id> separate=<0|1>" and gives the role set here (SESSION_ALONE after
// HlReset); HandOff records "SessionHandOff <count> play=<0|1>" and each path as
// "SessionHandOffPath <path>". The Hl routines play what the desktop's bus and signals do: they
// call the registered handlers, as the GLib context does on the UI thread.
#pragma once
#include <string>
#include <vector>

void HlSessionSetRole(int role);
// A later start handed these files over (or, with none, asked for the window).
void HlSessionOpen(const std::vector<std::string>& paths, int play);
// SIGINT, SIGTERM or SIGHUP arrived.
void HlSessionSignal();
// The display went away.
void HlSessionDisplayLost();
