// The host monitor and input (pc platform, SDL2): a window that shows the current VGA or
// VESA picture through the DAC palette, the delivery of host key and mouse events at the
// engine's waiting points, pacing of presented frames and PNG screenshots. Without a display
// the same calls run headless and give identical pixels.
#pragma once

#include <cstdint>

// The picture changed size or kind (a BIOS or VESA mode set): opens, resizes or, for the
// text mode, closes the window.
void Host_Mode_Changed();
// Shows the current picture, paced to the display refresh unless unpaced, delivers events
// and writes the periodic screenshot if one is asked for.
void Host_Present();
// Delivers pending host events: keys to the keyboard controller, motion and buttons to the
// mouse driver; closing the window presses Escape.
void Host_Pump_Events();
// Lets the host pump events from a busy-wait without flooding SDL with polls.
void Host_Pump_Events_Throttled();

// The accelerator's picture: while one is set (width > 0) the monitor shows these true-colour
// pixels, 0xAARRGGBB with the top row first, instead of the VGA or VESA picture. Returns the
// buffer to fill before Host_Present; (0, 0) hands the monitor back to the VGA.
uint32_t* Host_Direct_Picture(int width, int height);
// An accelerator library is about to make its OpenGL context current on this thread: the
// window is drawn by software from now on, its OpenGL renderer (if any) let go first.
void Host_Leave_Gl_To_Accelerator();
// Reads the accelerator's shown frame into a picture of the set size.
using HostPictureReader = void (*)(uint32_t* argb, int width, int height);
// A new frame is shown: the monitor reads it through `reader` into the direct picture only when
// it needs its pixels (a window, a screenshot, Host_Picture), so a headless run never waits
// for a board to finish a frame nobody looks at. The reader stays until the picture is unset.
void Host_Direct_Changed(HostPictureReader reader);

// Pacing of Host_Present: paced by default, unpaced with ENGINE_UNPACED=1 or this call.
void Host_Set_Paced(bool paced);
bool Host_Paced();

// The current picture in native pixels as 0xAARRGGBB (through the DAC): its size, and the
// pixels into `argb` when it holds at least width*height entries. Returns false in text mode.
bool Host_Picture(uint32_t* argb, uint32_t capacity, int* width, int* height);
// Writes the current picture to a PNG file; false if there is none or the file fails.
bool Host_Screenshot(const char* path);
// What F12 does: the current picture into the next free screenNNNNN.png (below); says where on
// stderr. The key itself reaches the program as well.
bool Host_Screen_Shot();
// Screenshots of every `every`th frame the program shows into `dir` (frameNNNNN.png), as the
// environment's ENGINE_SHOT_DIR and ENGINE_SHOT_EVERY ask; an empty `dir` gives the choice back
// to the environment. F12 writes screenNNNNN.png there (or in the working folder), numbered
// after the highest one present. A folder that cannot take them is said once on stderr.
void Host_Set_Shots(const char* dir, int every);

// Frames presented since start; whether a window is open (false when headless).
uint32_t Host_Present_Count();
bool Host_Window_Open();
// A mode set is under way (the video layer brackets it): the frame it may show is not one of
// the program's, so periodic shots skip it and Host_Frame_Count leaves it out. Periodic shots
// are numbered by that count: "-frames=3" gives frame00001..frame00003.
void Host_Set_Mode_Setting(bool setting);
uint32_t Host_Frame_Count();
// The environment named a display (DISPLAY, WAYLAND_DISPLAY) that would not open: the program
// runs headless, and an interactive one should say so and stop rather than wait for keys.
bool Host_Display_Failed();
// Nobody can press a key: no window, a display that would not open, or a video driver that
// shows nothing (SDL_VIDEODRIVER=offscreen or dummy). A program that waits for Escape should
// then take a fixed number of frames, or say so and stop.
bool Host_Headless();
// Releases the window and mouse capture (registered with Pc_Add_Release).
void Host_Release();
