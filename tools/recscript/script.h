// The input-script compiler of recscript: a readable script of keys, mouse motion and waits,
// one command a line, turned into the frame records that playback reads, so fly-throughs are
// written and changed as text.
#pragma once

#include <string>
#include <vector>

#include "devices/playback.h"

namespace recscript {

// The mouse's place between frames: the camera puts it back at the centre every frame, so a
// record holds the centre plus that frame's motion.
constexpr int MOUSE_CENTRE_X = 160, MOUSE_CENTRE_Y = 100;

// The make code of a key name ("W", "Escape", "F5", "KP0", "0x32", ...), any letter case;
// -1 if unknown.
int Key_Code(const std::string& name);

// Compiles `text`; false with "LINE: message" in `error` at the first bad line.
bool Compile(const std::string& text, std::vector<PlaybackRecord>* frames, std::string* error);

// Writes the records through a temporary renamed into place; false leaves nothing behind and
// says why in *why (also when `path` is a device or a folder, which is never replaced).
bool Write(const std::string& path, const std::vector<PlaybackRecord>& frames,
           std::string* why = nullptr);

// The help text of the language, for the tool's usage.
extern const char* const SCRIPT_HELP;

} // namespace recscript
