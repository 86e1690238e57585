// The software driver: installs its video operations, texture hooks and render functions.
#pragma once

void Native_Startup();
void Native_Shutdown();
