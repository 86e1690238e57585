// The world's imported figures: the robot, walking in its own animation, and a figure of box
// limbs moved by a captured walk, made by the importer's code from the public files in the
// assets folder (see its README for their authors and licences).
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "devices/palette.h"
#include "drivers/native/shader.h"
#include "import.h"
#include "world.h"

namespace {

bool Import_One(const std::string& file, const modelimport::Options& o, const char* stem,
                const char* keep, Resource first, const std::string& stage,
                std::vector<PartFile>* made, std::string* error)
{
    modelimport::Palette pal;
    memcpy(pal.rgb, g_palette, sizeof pal.rgb);
    pal.shade.assign(g_shadeTable, g_shadeTable + 65536);
    try
    {
        modelimport::Source src(file);
        modelimport::Import im = modelimport::Import_Any(src, o, pal);
        if (keep)
        {
            auto gone = std::remove_if(im.anims.begin(), im.anims.end(),
                                       [&](const modelimport::Anim& a) { return a.name != keep; });
            im.anims.erase(gone, im.anims.end());
            if (im.anims.empty())
            {
                *error = file + ": no animation " + keep;
                return false;
            }
        }
        for (const modelimport::Written& w :
             modelimport::Write(im, stage + "/world", stem, "%root%/world/", first))
            made->push_back({w.r, "world/" + w.file});
    }
    catch (const modelimport::Error& e)
    {
        *error = e.what();
        return false;
    }
    return true;
}

} // namespace

std::string World_Assets_Dir()
{
#ifdef WORLD_ASSETS_DIR
    return WORLD_ASSETS_DIR;
#else
    return "../shared/assets";
#endif
}

bool World_Import_Figures(const std::string& assets, const std::string& stage,
                          std::vector<PartFile>* made, std::string* error)
{
    // No folder at all: the world goes without the imported figures (the demonstration adds
    // them only when the table has them).
    if (assets.empty())
        return true;
    std::error_code ec;
    if (!std::filesystem::is_directory(assets, ec))
    {
        *error = "no assets folder " + assets +
                 " (the public models and motion, expected at "
                 "../shared/assets beside the checkout)";
        return false;
    }
    // The robot stands as tall as the world's own figures and walks forward along its facing.
    modelimport::Options robot;
    robot.scale = 130;
    robot.rate = 30;
    robot.hasAdvance = true;
    robot.advance = {0, 0, ROBOT_STRIDE};
    modelimport::Options walker;
    walker.scale = 25;
    walker.rate = 30;
    walker.limbs = true;
    return Import_One(assets + "/RobotExpressive/RobotExpressive.glb", robot, "robot", "Walking",
                      WORLD_ROBOT, stage, made, error) &&
           Import_One(assets + "/CMU131/131_01.bvh", walker, "mocap", nullptr, WORLD_MOCAP, stage,
                      made, error);
}
