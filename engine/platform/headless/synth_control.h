// Control panel of the headless synthesizer control, for tests. Calls are recorded
// ("SwitchSoundFont PATH", "ApplyOptions reverb 1 chorus 0 polyphony 256") and fail through HlFail by name: SwitchSoundFont, FindSoundFont.
#pragma once
#include <string>
#include <vector>

// The SoundFont the synthesizer has (what FindSoundFont reports when none is named, and what a
// switch changes). Default "/headless/default.sf2"; "" makes FindSoundFont find none.
void HlSynthSetSoundFont(const std::string& path);
std::string HlSynthSoundFont();
// The audio output names AudioDrivers reports. Default {"headless", "file"}.
void HlSynthSetAudioDrivers(const std::vector<std::string>& names);
