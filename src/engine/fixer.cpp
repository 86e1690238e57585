#include "engine/fixer.h"

// The fixer module fills this in.
void Fixer_Apply(Fixer*) {}
