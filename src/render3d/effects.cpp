#include "render3d/effects.h"

void Effects_Light_Aura(Vec*, Scalar, ubyte, ubyte, bool) {}

void Effects_Light_Cone(Vec*, Vec*, Scalar, Scalar, ubyte) {}
