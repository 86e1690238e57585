// Fixers (engine layer): keep one group of a hierarchy at a chosen world placement while the
// groups above it are posed, moving the hierarchy's root to match.
#pragma once

#include "types.h"

struct FixInfo;
struct Fixer;

void Fixer_Apply(Fixer* fixer);
