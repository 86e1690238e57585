#include "engine/sound3d.h"

// The sound module fills these in.
bool Sound_Start(Group*, dword, CallBackFunc, void*) { return false; }

void Sound_Stop(Group*) {}
