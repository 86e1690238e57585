// The driver-neutral video layer (devices layer): screen size, frame count and frame time,
// the list of functions run at every page flip, and the mode, clear, flip and unset
// operations that the active driver installs.
#pragma once

#include "platform/types.h"

struct CallBack;

void Video_Startup();
void Video_Shutdown();

extern bool (*g_videoSetResolution)(dword xRes, dword yRes, udword option);
extern void (*g_videoPageFlip)();
extern void (*g_videoUnsetMode)();
extern void (*g_videoClearBuffer)(ubyte colour);
// Clears a rectangle of the frame being drawn; the view uses it for its own rectangle.
extern void (*g_viewRectClear)(ubyte colour, Rect* rect);

extern dword g_videoWidth;
extern dword g_videoHeight;
extern udword g_videoFrameCount;
// Timer ticks taken by the last 32 flips.
extern dword g_frameTime;
extern dword g_lastCheckedTime;
extern CallBack* g_videoVSyncCallBack;

bool Video_Set_Resolution(udword xRes, udword yRes, udword option);
void Video_Unset_Mode();
void Video_Clear_Buffer(ubyte colour);
void Video_Page_Flip();
// Functions run after every flip, in the main thread; each gets the argument 0.
void Video_VSync_CallBack(void (*func)(void*));
void Video_VSync_CallBack_Cancel(void (*func)(void*));
