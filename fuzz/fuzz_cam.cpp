// Fuzzes "cam.cam" as the demonstration reads it at start: any text either places the camera
// and the light with all ten numbers or leaves both groups exactly as they were.
#include <cstdlib>

#include "engine/engine.h"
#include "engine/groups.h"
#include "fuzz/fuzz_harness.h"
#include "maptest.h"

static bool Same(const Group* a, const Group* b)
{
    return a->pos.x == b->pos.x && a->pos.y == b->pos.y && a->pos.z == b->pos.z && a->rx == b->rx &&
           a->ry == b->ry && a->rz == b->rz;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init(Engine_Groups_Startup);
    if (size > 4096)
        return 0;
    static const std::string file = Fuzz_Path("cam.cam");
    Fuzz_Write(file.c_str(), data, size);
    Fuzz_Guard([&] {
        Group* cam = Group_Make(0);
        Group* light = Group_Make(0);
        cam->pos = {11, 12, 13};
        cam->rx = 14;
        cam->ry = 15;
        light->pos = {21, 22, 23};
        light->rx = 24;
        light->ry = 25;
        Group camBefore = *cam, lightBefore = *light;
        bool read = Cam_File_Read(file.c_str(), cam, light);
        if (!read && (!Same(cam, &camBefore) || !Same(light, &lightBefore)))
            abort();
        if (read && (cam->rz != camBefore.rz || light->rz != lightBefore.rz))
            abort();
        // What was read is written back and read again to the same placement.
        if (read)
        {
            static const std::string again = Fuzz_Path("again.cam");
            Group* cam2 = Group_Make(0);
            Group* light2 = Group_Make(0);
            if (!Cam_File_Write(again.c_str(), cam, light) ||
                !Cam_File_Read(again.c_str(), cam2, light2) || cam2->pos.x != cam->pos.x ||
                cam2->pos.y != cam->pos.y || cam2->pos.z != cam->pos.z || cam2->rx != cam->rx ||
                cam2->ry != cam->ry || light2->pos.x != light->pos.x ||
                light2->pos.y != light->pos.y || light2->pos.z != light->pos.z ||
                light2->rx != light->rx || light2->ry != light->ry)
                abort();
            Group_Retire(cam2);
            Group_Retire(light2);
        }
        Group_Retire(cam);
        Group_Retire(light);
    });
    return 0;
}
