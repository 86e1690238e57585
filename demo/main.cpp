// The demonstration program's entry: the engine started, the command line read, input
// recording or playback begun, and the map test run until Escape.
#include "demo.h"

int main(int argc, char** argv) { return Demo_Main(argc, argv); }
