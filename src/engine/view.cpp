#include "engine/view.h"
