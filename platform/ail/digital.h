// The sound library's digital playback (platform layer): one driver that mixes its sample
// handles into the output "DIG.INI" chooses (the host's audio device, a WAV file, or none).
// A handle plays 8-bit or 16-bit mono data from memory at any rate with volume, pan and loop
// count, or a stream fed through two alternating buffers. The driver copies every sample it
// is given, so the mixer never reads memory the caller may free.
#pragma once

#include "platform/types.h"

struct DigDriver;
struct DigSample;
typedef DigDriver* HDIGDRIVER;
typedef DigSample* HSAMPLE;

// Preferences, read when the driver is installed or a handle initialised.
constexpr dword AIL_PREF_SERVICE_RATE = 0;   // mixing passes a second for a WAV output (100)
constexpr dword AIL_PREF_DEFAULT_RATE = 1;   // rate of a freshly initialised handle (11025)
constexpr dword AIL_PREF_DEFAULT_VOLUME = 3; // volume of a freshly initialised handle (100)
constexpr dword AIL_PREF_HANDLES = 4;        // sample handles the driver offers (8, at most 32)
constexpr dword AIL_PREF_MASTER_VOLUME = 5;  // scale of the whole mix, 0 to 127 (100)
constexpr dword AIL_NUM_PREFS = 10;          // 2 and 6 to 9 are kept but change nothing
constexpr dword AIL_MAX_HANDLES = 32;

// Sample status.
constexpr dword SMP_FREE = 1;    // not allocated
constexpr dword SMP_DONE = 2;    // allocated, not playing: ended, finished or never started
constexpr dword SMP_PLAYING = 4; // playing, or a stream holding data

// Sample types: bit 0 of the format is 16 bits a sample (else 8), always mono; the flag
// AIL_PCM_SIGNED marks signed data (else unsigned, 128 or 32768 the silence).
constexpr dword AIL_FORMAT_8BIT_MONO = 0;
constexpr dword AIL_FORMAT_16BIT_MONO = 1;
constexpr dword AIL_PCM_SIGNED = 1;

// Sets a preference and returns its previous value (-1 for a number there is not).
dword AIL_set_preference(dword number, dword value);
dword AIL_preference(dword number);

// Installs the digital driver as "DIG.INI" in the current directory (or, whatever it says,
// ENGINE_AUDIO_WAV=FILE in the environment) chooses. 0 and the driver in `*driver`; non-zero
// when no output can work (OUTPUT = NONE, a damaged "DIG.INI", no audio device even through
// SDL's dummy driver, a WAV file that cannot be made, the library not started), `*driver`
// null. Needs AIL_startup_reg; AIL_shutdown uninstalls it.
dword AIL_install_DIG_INI(HDIGDRIVER* driver);
// Ends every handle, closes the output (a WAV file gets its sizes and its name).
void AIL_uninstall_DIG_driver(HDIGDRIVER driver);
// The output's rate in sample frames a second, 0 for no driver.
dword AIL_digital_rate(HDIGDRIVER driver);

// A handle in state SMP_DONE, or null when every handle is taken.
HSAMPLE AIL_allocate_sample_handle(HDIGDRIVER driver);
void AIL_release_sample_handle(HSAMPLE s);

// Back to 8-bit unsigned mono at the default rate and volume, pan 64, loop count 1, no data,
// SMP_DONE.
void AIL_init_sample(HSAMPLE s);
void AIL_set_sample_type(HSAMPLE s, dword format, dword flags);
// Copies `length` bytes of sample data.
void AIL_set_sample_address(HSAMPLE s, const void* start, udword length);
void AIL_set_sample_playback_rate(HSAMPLE s, dword rate); // limited to 1 to 1048576
void AIL_set_sample_volume(HSAMPLE s, dword volume);      // limited to 0 to 127
void AIL_set_sample_pan(HSAMPLE s, dword pan);            // limited to 0 to 127, 64 centre
// Times the data plays; 0 plays it until it is ended, a negative count plays it once.
void AIL_set_sample_loop_count(HSAMPLE s, dword count);
// Plays the data from its start (SMP_PLAYING), or, with no data, just ends (SMP_DONE).
void AIL_start_sample(HSAMPLE s);
void AIL_end_sample(HSAMPLE s);
dword AIL_sample_status(HSAMPLE s);
dword AIL_sample_volume(HSAMPLE s);
dword AIL_sample_pan(HSAMPLE s);
dword AIL_sample_playback_rate(HSAMPLE s);

// Bytes a stream buffer needs so the output does not run dry between two refills at `rate`
// in `format`.
dword AIL_minimum_sample_buffer_size(HDIGDRIVER driver, dword rate, dword format);
// Double-buffered streaming: the buffer (0 or 1) that takes the next data, or -1 while both
// hold data not yet played. The buffers play in the order they were loaded.
dword AIL_sample_buffer_ready(HSAMPLE s);
// Copies `length` bytes into buffer `index` and plays it after the buffer now playing; a
// stream that ran dry starts again with it.
void AIL_load_sample_buffer(HSAMPLE s, dword index, const void* buffer, udword length);

// The library's shutdown: every handle released and the output closed.
void Dig_Shutdown();
