// Positional sound (engine layer): samples attached to groups, played on the sound library's
// channels with volume, pan and priority from the listener.
#pragma once

#include "services/callback.h"
#include "types.h"

struct Group;
struct Sound;

// False when the sound could not start (no driver, no sound, no channel free).
bool Sound_Start(Group* g, dword loop, CallBackFunc callBack, void* data);
// Releases every channel playing g's sound.
void Sound_Stop(Group* g);
