// Binding selection for the platform layer. Each service (window and messages, clock, timer,
// graphics, input, MIDI output and stream, MCI, audio, fonts, text conversion, files, file
// choosers, the session, the media controls) is a table of routines behind its own header; a
// binding fills the table and a program picks one binding per service at start-up.
// The service pointers start null: a program points them before it uses a service.
//
// The two bindings are separate libraries: the desktop binding (engine/platform/desktop/: GTK 3,
// OpenGL 3.3, FluidSynth, ALSA, SDL2, fontconfig and FreeType, iconv and libuchardet, POSIX
// clocks, timer threads and files) and the headless binding (engine/platform/headless/: virtual
// clock, recording devices, a built-in font, real files, injectable failures).
//
// engine/platform/ itself is the library orvion_platform, at the bottom of everything: the
// service headers and pointers, and the rules both bindings share (window_queue, window_menus,
// window_common, menu_model, ddraw_core, d3d_core, input_common, midi_out_common,
// midi_stream_player, mci_front, text_codec, codec_common, file_common). The desktop binding is
// one library per system library it uses (orvion_desktop_gtk, _fluidsynth, _alsa, _sdl,
// _freetype, _codec, _posix; orvion_desktop joins them); the headless one is orvion_headless.
#pragma once

// Points every service at the desktop binding (defined by the desktop library).
void PlatformUseDesktop();
// Points every service at the headless binding (defined by the headless library). Tests may
// afterwards repoint single services.
void PlatformUseHeadless();
