// The player's one state record and its reset.
#include "app/player.h"

#include <memory>

PlayerState player;

// The record is plain data whose initialisers are the start values: a fresh record is the start.
// It is built in place: a temporary of its size (the program's name store) would not belong on
// the stack.
void PlayerResetState() {
  std::destroy_at(&player);
  std::construct_at(&player);
}
