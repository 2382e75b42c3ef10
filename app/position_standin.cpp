// Seeking as the player has it so far: the position is the time played, the length is not
// known, and a song cannot be moved.
#include "app/player.h"

int PlayerSeekMs(int64_t) { return 0; }
int64_t PlayerPositionMs() { return (int64_t)PlayTimeSeconds() * 1000; }
int64_t PlayerSongLengthMs() { return -1; }
