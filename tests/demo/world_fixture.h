// A small stand-in for the sample world, built in the test's own directory: the resources
// the map test asks for under their numbers (a two-room map, the lamp, shadow and model
// parts, five skeleton templates, the walk, shade tables and font), so the demonstration's
// construction, keys and frames run without the full world.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "maptest.h"

// Writes the world into `dir` (absolute, short, no blanks) as "sample.res" and its files.
// Needs the engine started; false with the reason.
bool Demo_World_Write(const std::string& dir, std::string* why);

class DemoWorldTest : public testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // The engine, startup() and the scene's construction, as Map_Test does them.
    void Start();
    void Stop();
    // One pass of the loop after its Escape test, with the frame's keys from the live devices.
    void Frame();
    // The key (a make code) down for one frame, then up for one.
    void Press_Frame(ubyte code);
    static void Hold(ubyte code, bool down);

    std::filesystem::path old;
    MapTest t{};
    bool started = false;
};
