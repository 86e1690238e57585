// The frame loop shared by the interactive viewers: without a display it takes a fixed number
// of frames and writes the last one to a PNG, and the screenshot is written so that a failed
// write leaves nothing behind.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "devices/keyboard.h"
#include "devices/video.h"
#include "platform/ail/ail.h"
#include "platform/pc/host.h"
#include "platform/types.h"

// The screenshot writer goes through a temporary renamed into place, so a failed write leaves
// nothing behind.
inline bool Viewer_Shot(const std::string& path) { return Host_Screenshot(path.c_str()); }

// Runs `step` then flips the page once a frame until Escape or `*frames` frames (none: until
// Escape) and returns how many ran. On the manual clock a frame is one tick, as in the
// demonstration, so timers (sound among them) run as the frames go. No window, a display that would
// not open or a video driver that shows nothing: nothing could press Escape, so the run takes
// `headlessFrames` frames and the last is written to `headlessShot` unless the caller chose.
template <class Step>
udword Viewer_Run(long* frames, std::string* shot, long headlessFrames, const char* headlessShot,
                  Step step)
{
    if (Host_Headless())
    {
        if (*frames < 0)
            *frames = headlessFrames;
        if (shot->empty())
            *shot = headlessShot;
    }
    udword frame = 0;
    while (!Key_Pressed(KEY_ESCAPE) && !Key_Down(KEY_ESCAPE) &&
           (*frames < 0 || frame < (udword)*frames))
    {
        step();
        Video_Page_Flip();
        if (AIL_manual_clock())
            AIL_advance(1);
        frame++;
    }
    return frame;
}

// The exit status after the run, saying where the screenshot went or that it could not be
// written.
inline int Viewer_Shot_Status(const char* tool, const std::string& shot, bool shotOk)
{
    if (!shotOk)
    {
        fprintf(stderr, "%s: cannot write %s\n", tool, shot.c_str());
        return 1;
    }
    if (!shot.empty())
        printf("%s: wrote %s\n", tool, shot.c_str());
    return 0;
}
