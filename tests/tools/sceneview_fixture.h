// The scene viewer's world rendered headless: the engine and the native drawers started on a
// screen of the test's own, the viewer's files written to a directory, loaded and built.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "drivers/native/nvideo.h"
#include "engine/engine.h"
#include "support/native_screen.h"
#include "world.h"

struct SceneViewRig
{
    NativeScreen screen;
    sceneview::World world{};

    // Fails fatally when the files cannot be written: call it under ASSERT_NO_FATAL_FAILURE.
    void Start(const std::string& dir)
    {
        Engine_Startup();
        screen.Start();
        g_viewRectClear = Native_Video_Clear_Rect;
        sceneview::Palette_And_Tables();
        ASSERT_TRUE(sceneview::Write_Files(dir));
        sceneview::Load(&world, dir);
        sceneview::Build(&world);
    }

    void Stop()
    {
        sceneview::Unload(&world);
        screen.Stop();
        g_viewRectClear = nullptr;
        Engine_Shutdown();
    }

    void Run(int frames)
    {
        for (int i = 0; i < frames; i++)
        {
            sceneview::Frame(&world);
            g_videoFrameCount++;
        }
    }
};
