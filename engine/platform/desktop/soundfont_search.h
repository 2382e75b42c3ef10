// Where the embedded synthesizer looks for a General MIDI SoundFont when none is named: the
// places Debian and other distributions install one, FluidSynth's compiled default and the XDG
// data directories. Pure logic over the file system; every root is given, so that a test can
// point the whole search at a directory of its own.
#pragma once
#include <string>
#include <vector>

struct SoundFontPlaces {
  std::string named;             // --soundfont or the menu's choice: taken as given when set
  std::string saved;             // the settings file's: skipped when the file is gone
  std::string root;              // prefix of the system places ("" for /)
  std::string compiled_default;  // FluidSynth's synth.default-soundfont, "" when it has none
  std::string xdg_data_home;     // "" : $HOME/.local/share
  std::string xdg_data_dirs;     // colon-separated; "" : /usr/local/share:/usr/share
  std::string home;              // for the default of xdg_data_home
};

// The places of the environment: XDG_DATA_HOME, XDG_DATA_DIRS and HOME as set, root "".
SoundFontPlaces SoundFontPlacesFromEnvironment();

// Searches in order: the named SoundFont (returned whether or not it exists), the saved one,
// sf2/default-GM.sf2 and sf3/default-GM.sf3 under /usr/share/sounds, the compiled default,
// /usr/share/soundfonts/default.sf2 and the first *.sf2 or *.sf3 there (in name order), then
// each XDG data directory's soundfonts folder (default.sf2, else the first *.sf2 or *.sf3).
// 1 with the path; 0 when none was found. `searched` receives every place looked at.
int SoundFontSearch(const SoundFontPlaces& places, std::string* found,
                    std::vector<std::string>* searched);

// The message for a search that found nothing: the places searched and how to install one.
std::string SoundFontMissingMessage(const std::vector<std::string>& searched);
