#include "engine/grid.h"
