// Arguments and settings of the services layer: one small format language ("-groupStack%d",
// "%s -r%b") reads typed values from the command line (Args) or from the settings text
// (Args_Load_Settings, then Args_Get_Settings) into the caller's holders.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "services/path.h"
#include "platform/types.h"

constexpr int ARGS_MAX_OPTIONS = 64;
constexpr int ARGS_TEXT_SIZE = 144; // arguments and string values of up to 143 characters

// The option table of the last parse.
extern dword g_numOptions;
extern char* g_names[ARGS_MAX_OPTIONS]; // null for an unnamed option
extern char g_types[ARGS_MAX_OPTIONS];
extern char* g_defaults[ARGS_MAX_OPTIONS];
extern void* g_holders[ARGS_MAX_OPTIONS];
extern dword g_opArg[ARGS_MAX_OPTIONS];    // argument index of a wildcard or list, or -1
extern PathList* g_list[ARGS_MAX_OPTIONS]; // its expanded files
extern PathList* g_path[ARGS_MAX_OPTIONS]; // the next of them
extern dword g_numArgs;
extern const char* const* g_args;
extern char g_currentListArg[ARGS_TEXT_SIZE]; // a list argument that matched no file
extern char* g_settings;                      // the settings text, or null

// Holders: b dword (0 or 1), d dword, f float, s char buffer of at least ARGS_TEXT_SIZE,
// w and l char* (filled by Args_Next_Wildcard). Upper-case letters match names exactly.
void Args(int argc, const char* const* argv, const char* format, ...);
// Fills the option table from a format and one holder per option.
void Args_Read_Format(const char* format, va_list holders);
// Stores option `index`'s value read from `text` (found: the option was present).
void Args_Set_Var(dword index, const char* text, dword found);

// No file is no error: there are then no settings.
void Args_Load_Settings(const char* filename);
// A number option found with a value text that has no digits reads as 0, and one line says
// so: "engine.set: groupStack 'abc' has no number; 0 is used".
void Args_Get_Settings(const char* format, ...);
// `text` up to the first character of `stops` (or its end), fit for a message in `size`
// bytes: printable ASCII as it is, anything else (and \ and ') as \xNN, "..." where cut.
void Args_Escape(char* out, size_t size, const char* text, const char* stops);

// The next file of the wildcard or list option with this holder, or null at the end.
char* Args_Next_Wildcard(char** holder);
void Args_Reset_Wildcard(char** holder);
void Args_Free_Memory();
