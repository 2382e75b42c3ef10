// The file name patterns of the chooser's filters, shared by both bindings.
#include "engine/platform/dialog.h"

const char* const dialog_song_patterns[] = {"*.mid", "*.midi", "*.kar", "*.rmi", "*.smf", nullptr};
const char* const dialog_bundle_patterns[] = {"*.bin", nullptr};
const char* const dialog_compressed_patterns[] = {"*.z", nullptr};
const char* const dialog_playlist_patterns[] = {"*.m3u", "*.m3u8", "*.pls", nullptr};
const char* const dialog_soundfont_patterns[] = {"*.sf2", "*.sf3", nullptr};
