#include "mapworld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "devices/keyboard.h"
#include "drivers/native/shader.h"
#include "engine/camera.h"
#include "engine/groups.h"
#include "engine/mapgroup.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "platform/pc/dosfile.h"
#include "render3d/map.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
#include "tools/options.h"
#include "tools/partview/scene.h"

namespace mapview {

using partview::Colour;

namespace {

// The palette and the four colour tables.
constexpr uintmax_t COLOUR_RESOURCE_SIZE = 768 + 4 * 65536;

constexpr ubyte KEY_M = 0x32, KEY_MINUS = 0x0C, KEY_EQUALS = 0x0D;
// 248 is also the most that -depth= accepts, so the keys and the option share one range.
constexpr dword DEPTH_STEP = 4, DEPTH_MAX = 248;
const char* const TABLE = "mapview.res";

// A 256 x 256 page of blocks whose ramp and proportions come from the texture's name, so
// that each surface of a map looks different and the same name always looks the same.
std::vector<ubyte> Pattern_Page(const std::string& name)
{
    // A 32-bit FNV-1a hash: it depends on the name alone, so a texture keeps its look from run to
    // run. The cast to ubyte keeps characters above 127 from being sign-extended.
    udword h = 2166136261u;
    for (char c : name)
        h = (h ^ (ubyte)c) * 16777619u;
    const partview::Ramp ramps[] = {partview::GREY,  partview::ORANGE, partview::CYAN,
                                    partview::GREEN, partview::PURPLE, partview::YELLOW};
    partview::Ramp ramp = ramps[h % 6];
    // % binds tighter than <<, so the widths are 16, 32 or 64 and the heights 8, 16 or 32. All
    // divide 256 and give an even number of rows, so the joints meet when the page is repeated.
    int bw = 16 << (h >> 3) % 3, bh = 8 << (h >> 5) % 3; // block size, powers of two
    std::vector<ubyte> page(65536);
    for (int t = 0; t < 256; t++)
        for (int s = 0; s < 256; s++)
        {
            // Odd rows are shifted by half a block, as in brickwork: with bw 32 their upright
            // joints fall at s = 16, 48 and so on.
            int row = t / bh, ss = s + (row & 1) * bw / 2;
            bool joint = t % bh == 0 || ss % bw == 0;
            // The result is 0..4, giving shades 20 to 28 in steps of 2. One block along adds 7 and
            // one row down adds 13, neither a multiple of 5, so blocks next to each other in a row
            // always differ. Block 2 of row 1 gives 27 % 5 = 2, shade 24.
            int block = ((ss / bw) * 7 + row * 13) % 5;
            page[t * 256 + s] = joint ? Colour(partview::GREY, 10) : Colour(ramp, 20 + block * 2);
        }
    return page;
}

// The file a resource name stands for under the data directory: "%root%" is the directory
// and backslashes separate folders.
std::string File_Of(const std::string& name, const std::string& dir)
{
    std::string f = name;
    for (char& c : f)
        if (c == '\\')
            c = '/';
    const std::string root = "%root%";
    // With dir "out", "%root%\walls\a" becomes "out/walls/a". A name without the prefix only has
    // its backslashes turned.
    if (f.compare(0, root.size(), root) == 0)
        f = dir + f.substr(root.size());
    return f;
}

bool Write_Page(const std::string& path, const std::vector<ubyte>& page)
{
    std::error_code err;
    // The error is not tested here: if the folder could not be made, writing the page fails and
    // that result is returned. The call below must stay qualified, or this function would call
    // itself.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), err);
    return partview::Write_Page(path, page);
}

// The absolute form of a path the table names: one word that fits a table line.
bool Table_Path(const std::string& path, const char* what, std::string* out, std::string* why)
{
    *out = std::filesystem::absolute(path).lexically_normal().string();
    // The strict < leaves room for the closing zero, and a blank would split the path into two
    // words of the table line.
    if (out->size() < RES_PATH_SIZE && out->find_first_of(" \t\r\n") == std::string::npos)
        return true;
    *why = std::string(what) + " path is too long or holds a blank: " + *out;
    return false;
}

bool Write_All(const Options& opt, const std::string& tmp, std::string* why)
{
    std::error_code err;
    if (!std::filesystem::exists(opt.map, err))
    {
        *why = opt.map + " does not exist";
        return false;
    }
    FILE* fp = ResDB_Open_Link(opt.map.c_str());
    if (!fp)
    {
        *why = "cannot read " + opt.map + " as a link file";
        return false;
    }
    std::vector<std::string> names;
    char buf[LINK_NAME_SIZE];
    while (ResDB_Next_Link(buf, fp))
        names.push_back(buf);
    // Opened through the DOS layer, so closed through it: a later fatal stop closes every
    // file still on its list.
    Dos_Close(fp);
    std::string mapFile, root, colours;
    if (!Table_Path(opt.map, "the map's", &mapFile, why) ||
        (!opt.root.empty() && !Table_Path(opt.root, "the root's", &root, why)) ||
        (!opt.colours.empty() && !Table_Path(opt.colours, "the colours'", &colours, why)))
        return false;
    if (!colours.empty() && !std::filesystem::is_regular_file(colours))
    {
        *why = "no colour resource " + colours;
        return false;
    }
    // A colour resource is raw bytes of one size: a model or a map given by mistake would be
    // read as colours without a word.
    if (!colours.empty())
    {
        FILE* link = ResDB_Open_Link(colours.c_str());
        uintmax_t size = std::filesystem::file_size(colours, err);
        if (link)
            Dos_Close(link);
        if (link || size != COLOUR_RESOURCE_SIZE)
        {
            *why = opt.colours + " is no colour resource: " +
                   (link ? std::string("it is a link file (a part, a map, ...)")
                         : "it holds " + std::to_string(size) + " bytes") +
                   ", where the palette and the tables take " +
                   std::to_string(COLOUR_RESOURCE_SIZE) + ", as worldbuild's world/colours.tab";
            return false;
        }
    }
    FILE* table = fopen((tmp + "/" + TABLE).c_str(), "w");
    if (!table)
    {
        *why = "cannot write " + tmp + "/" + TABLE;
        return false;
    }
    bool ok = fprintf(table, "%s\nroot : %s\n", TABLE,
                      root.empty() ? opt.data.c_str() : root.c_str()) > 0;
    dword r = 1;
    for (const std::string& n : names)
    {
        // Only the data directory is ours to write: a name outside "%root%" is the map's own
        // file, used as it is, and ".." could climb out of the directory.
        std::string file = File_Of(n, tmp);
        if (n.compare(0, 6, "%root%") != 0)
        {
            if (!std::filesystem::is_regular_file(file, err))
            {
                *why =
                    "the map's texture " + n + " lies outside %root% and " + file + " is missing";
                fclose(table);
                return false;
            }
        }
        else if (("/" + File_Of(n, "") + "/").find("/../") != std::string::npos)
        {
            *why = "the map's texture " + n + " climbs out of %root%";
            fclose(table);
            return false;
        }
        else if (!root.empty())
        {
            file = File_Of(n, root);
            if (!std::filesystem::is_regular_file(file, err))
            {
                *why = "the map's texture " + n + " is missing: no " + file;
                fclose(table);
                return false;
            }
        }
        else
            ok = ok && Write_Page(file, Pattern_Page(n));
        ok = ok && fprintf(table, "%d : %s 0 -1\n", r++, n.c_str()) > 0;
    }
    ok = ok && fprintf(table, "%d : %s 0 -1\n", r++, mapFile.c_str()) > 0;
    if (!colours.empty())
        ok = ok && fprintf(table, "%d : %s 0 -1\n", r, colours.c_str()) > 0;
    ok = fclose(table) == 0 && ok;
    if (!ok)
        *why = "cannot write the pages and the table in " + tmp;
    return ok;
}

// Twice the distance from the cell's centroid to its farthest wall's centre, at least 900:
// a lamp at the centre of the first room then lights its walls, small or large.
Scalar Reach_Of(const Cell* cell)
{
    double far = 0;
    const Wall* walls = cell->walls;
    for (dword i = 0; i < cell->numWalls; i++)
    {
        double dx = (double)walls[i].plane.pos.x - cell->centroid.x;
        double dy = (double)walls[i].plane.pos.y - cell->centroid.y;
        double dz = (double)walls[i].plane.pos.z - cell->centroid.z;
        far = std::max(far, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // A farthest wall at 300 gives 600, raised to 900; one at 1000 gives 2000; one at 20000 is
    // held to 30000. A cell without walls also gets 900.
    return (Scalar)std::clamp(2 * far, 900.0, 30000.0);
}

} // namespace

void Palette_And_Tables() { partview::Palette_And_Tables(); }

bool Write_Files(const Options& opt, std::string* why)
{
    const std::string& dir = opt.data;
    // The spare 40 characters cover the ".tmp" and "/mapview.res" added to this name, 16 together.
    // Blanks are refused because the name goes into the table's root line.
    if (dir.empty() || dir.size() >= RES_PATH_SIZE - 40 ||
        dir.find_first_of(" \t\r\n") != std::string::npos)
    {
        *why = "the data directory's name is empty, too long or holds a blank";
        return false;
    }
    // Must stay ahead of the remove_all(dir) below, which deletes the folder with all it holds.
    if (!Option_Replaceable_Dir(dir, TABLE))
    {
        *why = dir + " is not a folder the map viewer made (it holds no " + TABLE +
               "), so it is left alone: give -data= a new folder";
        return false;
    }
    std::error_code err;
    std::string tmp = dir + ".tmp";
    // Clears what an interrupted run left, so no old pages end up in the new directory.
    std::filesystem::remove_all(tmp, err);
    std::filesystem::create_directories(tmp, err);
    if (err)
    {
        *why = "cannot make " + tmp + " (" + err.message() + ")";
        return false;
    }
    bool ok = Write_All(opt, tmp, why);
    if (ok)
    {
        // The old directory goes only once the new one is complete, so a failed Write_All leaves
        // it as it was. It has to go before the rename, which cannot replace a folder that still
        // holds files.
        std::filesystem::remove_all(dir, err);
        std::filesystem::rename(tmp, dir, err);
        ok = !err;
        if (!ok)
            *why = "cannot rename " + tmp + " to " + dir;
    }
    if (!ok)
        std::filesystem::remove_all(tmp, err);
    return ok;
}

void Build(World* w, const Options& opt)
{
    w->opt = opt;
    Resource_Shutdown();
    Resource_Startup();
    std::string table = opt.data + "/" + TABLE;
    Resource_Init_Table(table.c_str(), 0);
    // Formed just as Table_Path formed it, so the text matches the table's entry. The working
    // directory must therefore not change between Write_Files and Build.
    std::string mapFile = std::filesystem::absolute(opt.map).lexically_normal().string();
    w->mapRes = Resource_Find(mapFile.c_str());
    if (w->mapRes == 0)
        Safe_User_Abort("mapview : %s missing from the table\n", mapFile.c_str());

    if (!opt.colours.empty())
    {
        std::string colours = std::filesystem::absolute(opt.colours).lexically_normal().string();
        Resource r = Resource_Find(colours.c_str());
        if (r == 0 || !Shader_Load(r))
            Safe_User_Abort("mapview : cannot load the colours %s\n", colours.c_str());
    }
    w->scene = Scene_Make();
    Scene_Assign_Map(w->scene, w->mapRes);
    w->camera = Camera_Make();
    w->view = View_Make(0, 0, 320, 200);
    w->view->col = Colour(partview::BLUE, 2);
    w->view->flags |= VIEW_CLEAR;
    View_Assign_Scene(w->view, w->scene);
    View_Assign_Camera(w->view, w->camera);
    const Map* map = (const Map*)g_resPointers[w->mapRes];
    Vec start;
    if (opt.pos)
        start = *opt.pos;
    else
        Cell_Centroid(&start, &map->cells[0]);
    Place_Camera(w, start, opt.rx, opt.ry);
    g_ambient = 24;
    // World gives its pointers no initial value, so this is what makes lamp null under -nolamp.
    w->lamp = nullptr;
    if (opt.lamp)
    {
        // Static: baked once into the corners it reaches, with the shadows of the walls that
        // border the openings on the way.
        w->lamp = Group_Make(0);
        w->lamp->pos = opt.lampPos ? *opt.lampPos : Vec{start.x, start.y + 32, start.z};
        // The group gets its position and its place in the map first and its light last: a static
        // light is baked once, so the position must be final by then.
        Scene_Add_Group(w->scene, w->lamp);
        Group_Static(w->lamp);
        Group_Update(w->lamp);
        Group_Transform(w->lamp);
        Map_Group_Occupancy(w->lamp);
        // Measured on cell 0 even when the camera starts in another cell.
        Scalar range = opt.lampRange ? *opt.lampRange : Reach_Of(&map->cells[0]);
        Group_Add_Light(w->lamp, LIGHT_STATIC | LIGHT_SHADOW, opt.lampBright, 40, range, 0, 0);
    }
}

void Place_Camera(World* w, Vec pos, dword rx, dword ry)
{
    Group* g = w->camera->camGroup;
    g->pos = pos;
    g->rx = rx;
    g->ry = ry;
    g->rz = 0;
    // Speed and selection are globals that outlive a camera, so they are cleared here: the new
    // position starts at rest, with no group of an earlier scene selected.
    g_camSpeed = 0;
    g_camSelect = false;
    g_camSelectGroup = nullptr;
}

void Keys(World*)
{
    // Flips the same bit that -flat sets, so after -flat the first press turns the diagnostic
    // colours off.
    if (Key_Pressed(KEY_M))
        g_mapRenderMode ^= MAP_RENDER_FLAT;
    // The sum is tested before it is stored, so the limit never passes 248. From 32 the steps end
    // exactly there; from 30 they end at 246, and downwards at 2.
    if (Key_Pressed(KEY_EQUALS) && g_mapMaxDepth + DEPTH_STEP <= DEPTH_MAX)
        g_mapMaxDepth += DEPTH_STEP;
    if (Key_Pressed(KEY_MINUS) && g_mapMaxDepth >= DEPTH_STEP)
        g_mapMaxDepth -= DEPTH_STEP;
}

void Frame(World* w)
{
    // Navigation comes first, so the view is drawn from where this frame's input has moved the
    // camera.
    Camera_Navigate(w->camera, w->view);
    View_Render(w->view);
}

void Unload(World* w)
{
    // The view goes first, as it refers to both the scene and the camera. The lamp is only cleared
    // here, having been added to the scene, and the resource table stays loaded until the next
    // Build replaces it.
    View_Retire(w->view);
    Scene_Retire(w->scene);
    Camera_Retire(w->camera);
    w->view = nullptr;
    w->scene = nullptr;
    w->camera = nullptr;
    w->lamp = nullptr;
}

} // namespace mapview
