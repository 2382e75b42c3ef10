// The player's long options (--name=value or --name value): one table, one row per option, so
// that a new option is one row. --help prints its lines from the rows, grouped.
#pragma once

enum : int { LONG_GROUP_SOUND = 0, LONG_GROUP_SESSION = 1, LONG_GROUP_INFO = 2, LONG_GROUPS = 3 };

struct LongOption {
  const char* name;        // without the leading "--"
  const char* value_name;  // null: the option takes no value; else its name in --help ("PATH")
  void (*handler)(const char* value);  // value null for an option without one
  int group;               // LONG_GROUP_...
  int answers_early;       // 1: answered before any window, and the player ends (0)
  const char* help;
  // Null, or a check of the value before any window opens: 0 refuses it (the check has said
  // why) and the player ends with exit code 2.
  int (*check)(const char* value) = nullptr;
};

extern const LongOption player_long_options[];
extern const int player_long_option_count;

// The row of the option named by the `length` bytes at `name` (no "--"), or -1.
int FindLongOption(const char* name, unsigned length);
// The whole --help text.
void PrintPlayerUsage();
