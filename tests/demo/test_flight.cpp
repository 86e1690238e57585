#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "demo.h"
#include "devices/keyboard.h"
#include "devices/timer.h"
#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "flight.h"
#include "mapcompile.h"
#include "maptest.h"
#include "platform/ail/ail.h"
#include "platform/pc/host.h"
#include "platform/pc/kbc.h"
#include "platform/pc/mousedrv.h"
#include "render3d/map.h"
#include "services/resource.h"
#include "support/fatal.h"

namespace {

// Four rooms round the first: east through an open doorway, north through a closed one,
// south through a filled one, west through a full-clip one.
const char* const ROOMS = "surface stone colour=40\n"
                          "cell a box -3000 0 -1500 0 2400 1500\n    faces stone\nend\n"
                          "cell b box 0 0 -1500 3000 2400 1500\n    faces stone\nend\n"
                          "cell c box -3000 0 1500 0 2400 4500\n    faces stone\nend\n"
                          "cell d box -3000 0 -4500 0 2400 -1500\n    faces stone\nend\n"
                          "cell e box -6000 0 -1500 -3000 2400 1500\n    faces stone\nend\n"
                          "opening a b rect 0 0 -600 0 2000 600\n"
                          "opening a c rect -2000 0 1500 -1000 2000 1500 closed\n"
                          "opening a d rect -2000 0 -1500 -1000 2000 -1500 filled\n"
                          "opening a e rect -3000 0 -600 -3000 2000 600 fullclip\n";

class Flight : public testing::Test
{
  protected:
    void SetUp() override
    {
        Engine_Startup();
        MapImage image;
        mapbuild::MapError err;
        ASSERT_TRUE(MapBuild_Compile(ROOMS, strlen(ROOMS), &image, &err)) << err.message;
        std::string path = Test_Temp_Dir() + "/rooms.map", why;
        ASSERT_TRUE(MapBuild_Save(image, path.c_str(), &why)) << why;
        map = Map_Load(Resource_Add(path.c_str()));
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override { Engine_Shutdown(); }
    Cell* Room(int i) { return &map->cells[i]; }
    Map* map = nullptr;
};

// The sphere stops a radius short of what it may not pass, slides along it, and goes through
// open openings (a full clip among them) into the next room.
TEST_F(Flight, TheSphereStopsAtWallsAndClosedWindowsSlidesAndPassesOpenOnes)
{
    struct Case
    {
        const char* what;
        Vec from, to;
        Vec want;
        int cell; // where it ends
    };
    const Scalar R = FLIGHT_RADIUS;
    const Case cases[] = {
        {"nothing in reach: the move as asked",
         {-1500, 1200, 0},
         {-1400, 1250, 30},
         {-1400, 1250, 30},
         0},
        {"into the floor", {-1500, 1200, 0}, {-1500, -300, 0}, {-1500, R, 0}, 0},
        {"into the ceiling, fast", {-1500, 2300, 0}, {-1500, 2900, 0}, {-1500, 2400 - R, 0}, 0},
        {"slides along the east wall", {-100, 1200, 1000}, {100, 1200, 1200}, {-R, 1200, 1200}, 0},
        {"through the doorway", {-200, 1000, 0}, {300, 1000, 0}, {300, 1000, 0}, 1},
        {"beside the doorway", {-200, 1000, 800}, {300, 1000, 800}, {-R, 1000, 800}, 0},
        {"the doorway's rim turns it aside",
         {-200, 1000, 600 - R / 2},
         {300, 1000, 600 - R / 2},
         {300, 1000, 600 - R / 2 - 32},
         -1},
        {"the closed window", {-1500, 1000, 1200}, {-1500, 1000, 1800}, {-1500, 1000, 1500 - R}, 0},
        {"the filled window",
         {-1500, 1000, -1200},
         {-1500, 1000, -1800},
         {-1500, 1000, -1500 + R},
         0},
        {"the full-clip opening", {-2800, 1000, 0}, {-3300, 1000, 0}, {-3300, 1000, 0}, 4},
        {"a long step does not jump the wall",
         {-1500, 1200, 0},
         {-1500, 1200, 40000},
         {-1500, 1200, 1500 - R},
         0},
        {"into a corner", {-200, 1200, 1300}, {200, 1200, 1700}, {-R, 1200, 1500 - R}, 0},
    };
    for (const Case& c : cases)
    {
        Vec to = c.to;
        Cell* end = Flight_Move(map, Room(0), c.from, &to);
        if (c.cell >= 0)
        {
            EXPECT_EQ(to.x, c.want.x) << c.what;
            EXPECT_EQ(to.y, c.want.y) << c.what;
            EXPECT_EQ(to.z, c.want.z) << c.what;
            EXPECT_EQ(end, Room(c.cell)) << c.what;
        }
        else
        {
            // Round the rim: it gets through, nearer the middle, a radius from the edge.
            EXPECT_EQ(end, Room(1)) << c.what;
            EXPECT_GT(to.x, 0) << c.what;
            EXPECT_LE(to.z, 600 - R + 1) << c.what;
        }
    }
}

TEST_F(Flight, FromOutsideEveryCellTheMoveIsFree)
{
    Vec to = {-1500, 9000, 0};
    EXPECT_EQ(Flight_Move(map, nullptr, {-1500, 8000, 0}, &to), nullptr);
    EXPECT_EQ(to.y, 9000);
}

// A long flight on random keys and mouse from a fixed seed, through the demonstration's own
// frame, in the sample world the build made.
class LongFlight : public testing::Test
{
  protected:
    void SetUp() override
    {
        back = std::filesystem::current_path();
        std::filesystem::current_path(WORLD_BUILD_DIR);
        AIL_set_manual_clock(1);
        Host_Set_Paced(false);
        Kbc_Startup();
        MouseDrv_Host_Buttons(0);
    }
    void TearDown() override
    {
        Kbc_Shutdown();
        Host_Set_Paced(true);
        AIL_set_manual_clock(0);
        std::filesystem::current_path(back);
    }
    static void Hold(ubyte code, bool down)
    {
        Kbc_Queue_Byte(down ? code : (ubyte)(code | 0x80));
        Host_Pump_Events();
    }

    static bool Holds(const Cell* cell, const Vec& p)
    {
        for (dword i = 0; i < cell->numTestWalls; i++)
            if (Poly_Point_Dist(&cell->walls[i], &p) < 0)
                return false;
        for (dword i = 0; i < cell->numWindows; i++)
            if (Poly_Point_Dist(&cell->windows[i].poly, &p) < 0)
                return false;
        return true;
    }

    // Frames flown until the camera was in no cell (0: it never was); `cells` counts the
    // cells it was in.
    udword Fly(bool freeFlight, udword frames, udword* cells)
    {
        Engine_Startup();
        g_resourceLoadAll = 0;
        EXPECT_TRUE(startup());
        MapTest t;
        MapTest_Build(&t);
        g_flightFree = freeFlight;
        std::set<const Cell*> seen;
        udword seed = 12345, left = 0;
        auto rnd = [&](udword n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        const ubyte keys[] = {0x3A, KEY_UP, KEY_CTRL, KEY_DOWN, KEY_LEFT, KEY_RIGHT, 0x1E};
        bool down[std::size(keys)] = {};
        Group* cam = g_camera->camGroup;
        int failures = testing::UnitTest::GetInstance()->failed_test_count();
        for (udword f = 1; f <= frames && !left; f++)
        {
            if (f % 24 == 1)
                for (size_t k = 0; k < std::size(keys); k++)
                {
                    // Forward most of the time, so walls are met at speed.
                    bool want = rnd(100) < (k < 2 ? 45u : 10u);
                    if (want != down[k])
                        Hold(keys[k], want);
                    down[k] = want;
                }
            MouseDrv_Host_Motion((int)rnd(41) - 20, (int)rnd(21) - 10);
            Demo_Frame();
            MapTest_Frame(&t);
            // The cell that holds the camera, found afresh: cell tracking alone follows
            // openings and never notices a wall passed.
            Sphere eye = {cam->pos, 0};
            Cell* in = Map_Find_Cell(g_scene->map, &eye);
            if (!in)
            {
                left = f;
                break;
            }
            seen.insert(in);
            if (freeFlight)
                continue;
            // On the plane of an opening both cells hold it.
            EXPECT_TRUE(Holds(cam->cell, cam->pos)) << "frame " << f;
            for (dword w = 0; w < in->numTestWalls; w++)
                EXPECT_GE(Poly_Point_Dist(&in->walls[w], &cam->pos), FLIGHT_RADIUS - 1)
                    << "frame " << f << ", wall " << w;
            // The shown frame is a picture, not the clear colour of a view outside the map.
            const ubyte* shown = g_videoBackBuffer;
            bool oneColour = true;
            for (int i = 320 * 25; i < 320 * 175 && oneColour; i++)
                oneColour = shown[i] == shown[320 * 25];
            EXPECT_FALSE(oneColour) << "frame " << f;
            if (testing::UnitTest::GetInstance()->failed_test_count() != failures ||
                testing::Test::HasFailure())
                break;
        }
        for (size_t k = 0; k < std::size(keys); k++)
            if (down[k])
                Hold(keys[k], false);
        Engine_Shutdown();
        *cells = (udword)seen.size();
        return left;
    }

    std::filesystem::path back;
};

TEST_F(LongFlight, RandomKeysNeverLeaveTheMapAndFreeFlightDoes)
{
    udword cells = 0;
    EXPECT_EQ(Fly(false, 4000, &cells), 0u) << "the camera left the map";
    EXPECT_GE(cells, 20u) << "the flight went from room to room (39 when it was written)";
    if (HasFailure())
        return;
    EXPECT_GT(Fly(true, 4000, &cells), 0u) << "free flight stayed inside: the flight tests nothing";
}

} // namespace

namespace {

// The ramp's step: 4 a tick of the clock live, 4 a frame for records; a stall is no burst.
TEST(FlightPace, TheRampFollowsTheClockLiveAndTheFramesForRecords)
{
    struct Case
    {
        dword now;
        bool byFrame;
        dword step;
    };
    const Case cases[] = {
        {100, false, 4},                     // the first frame of a run
        {103, false, 12},                    // three ticks since
        {103, false, 0},                     // no tick since: no speed gained
        {104, true, 4},                      // a record: by the frame
        {110, false, 24}, {500, false, 100}, // a stall of 390 ticks counts as 25
    };
    dword was = g_totalTime.load();
    Flight_Start();
    for (const Case& c : cases)
    {
        g_totalTime = c.now;
        Flight_Pace(c.byFrame);
        EXPECT_EQ(g_camSpeedStep, c.step) << c.now;
    }
    g_totalTime = was;
    g_camSpeedStep = CAM_SPEED_STEP;
}

} // namespace
