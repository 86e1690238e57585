#include "drivers/native/native.h"

void Native_Startup() {}
