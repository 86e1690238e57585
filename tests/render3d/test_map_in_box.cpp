#include <gtest/gtest.h>

#include <string>

#include "render3d/map.h"
#include "services/res_fixture.h"
#include "support/fatal.h"

namespace {

class MapInBox : public ResourceFixture
{
};

// A map packed in a box has only its extension for a name: the stop says which entry of
// which box it is, after the check's own text.
TEST_F(MapInBox, ADamagedMapNamesItsEntry)
{
    Write("world.box", Box_File({{".tex", std::string(8, 'x')}, {".mbn", std::string(20, 'm')}}));
    Resource_Init_Table("world.box", 1);
    ASSERT_TRUE(g_boxMode);
    std::string image(20, 'm');
    EXPECT_EQ(Fatal_Text([&] { Map_Check((const Map*)image.data(), 20, 2); }),
              Engine_Error_Text("Map_Check(2 : .mbn) : damaged map, image too small\n"
                                "(entry 2 of world.box: 20 bytes at offset 12)\n"));
}

} // namespace
