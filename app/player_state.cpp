// The player's one state record and its reset.
#include "app/player.h"

PlayerState player;

// The record is plain data whose initialisers are the start values: a fresh record is the start.
void PlayerResetState() { player = PlayerState{}; }
