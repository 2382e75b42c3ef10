// The file name patterns of the chooser's filters, shared by both bindings. The songs are those
// the MIDI loader reads: Standard MIDI Files ("MThd") under their usual names, song bundles and
// compressed files. RIFF-wrapped MIDI (*.rmi) is not among them: the loader does not unwrap it.
#include "engine/platform/dialog.h"

const char* const dialog_song_patterns[] = {"*.mid", "*.midi", "*.kar", "*.smf", nullptr};
const char* const dialog_bundle_patterns[] = {"*.bin", nullptr};
const char* const dialog_compressed_patterns[] = {"*.z", nullptr};
const char* const dialog_playlist_patterns[] = {"*.m3u", "*.m3u8", "*.pls", nullptr};
const char* const dialog_soundfont_patterns[] = {"*.sf2", "*.sf3", nullptr};
