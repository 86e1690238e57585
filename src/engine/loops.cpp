#include "engine/loops.h"

// The loop module fills these in.
void Loop_Startup() {}

void Loop_Shutdown() {}
