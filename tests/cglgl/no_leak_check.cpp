// LeakSanitizer's thread tracer crashes in the exit of a process that ran Mesa's drivers, so
// this program runs with leak checking off; the sanitizer reads these defaults at start-up.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
