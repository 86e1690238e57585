// The world build: every resource is made in a staging folder beside the output, the table
// and the box are written from it, and only a complete world is moved into place.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "animlib.h"
#include "mapcompile.h"
#include "platform/pc/outfile.h"
#include "services/resource.h"
#include "services/services.h"
#include "world.h"

namespace fs = std::filesystem;

namespace {

// Drives the build through one growing list of resource numbers and file names, held in Built.
// Make_Resources and Make_Figures write files under the stage and append to the list, Write_Table
// turns the list into text, Write_Box reads that text back to pack the box, and Move_Into_Place
// renames the results. Order matters: the palette is read before the colour tables and texture
// pages, and the table in memory must name those pages before parts and map link to them. The
// table in memory, g_rootPath and the current directory belong to the whole process, so code run
// between these steps sees their changes. A step that returns false stops those after it.
constexpr const char* STAGE = ".worldbuild.tmp";
constexpr const char* TABLE = "sample.res";
constexpr const char* BOX = "sample.box";

bool Write_File(const std::string& path, const std::vector<ubyte>& bytes, std::string* error)
{
    FILE* fp = fopen(path.c_str(), "wb");
    bool ok = fp && fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // The close comes before the test of ok, so an opened file is closed even after a short write.
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    ok = fp && fclose(fp) == 0 && ok;
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

void Progress(const char* what, size_t count)
{
    printf("worldbuild : %-22s %zu\n", what, count);
    fflush(stdout);
}

// Every resource of the table, in the table's "%root%" form (the root is the folder of the
// table itself).
std::string Table_Name(const std::string& file) { return "%root%/" + file; }

struct Built
{
    // Each pair is a resource number and its file relative to the stage, such as 13 and
    // "world/colours.tab". The same relative name holds after the move, because the stage mirrors
    // the output folder.
    std::vector<std::pair<Resource, std::string>> entries;
};

// The skeleton templates and the walk, numbered as the demonstration asks for them.
const struct
{
    const char* name;
    Resource r;
} FIGURES[] = {{"figure1", 1}, {"figure2", 2}, {"figure4", 4}, {"beast", 5}, {"guard", 6}};
constexpr const char* WALK = "walk";

bool Make_Figures(const std::string& dataDir, const std::string& assets, const std::string& stage,
                  Built* built, std::string* error)
{
    std::string path = dataDir + "/figures.txt";
    animpack::Description d;
    if (!animpack::Parse_File(path, &d, error))
        return false;
    // Making the groups fetches the body parts, which lie under the stage for now.
    char oldRoot[RES_PATH_SIZE];
    // The root is swapped for the whole process, so from here on failures set ok instead of
    // returning. Every path then reaches the Shutdown and the restoring copy below.
    memcpy(oldRoot, g_rootPath, sizeof oldRoot);
    snprintf(g_rootPath, sizeof g_rootPath, "%s", stage.c_str());
    animpack::Startup();
    bool ok = true;
    for (const auto& f : FIGURES)
    {
        const animpack::SkeletonDesc* s = d.Find_Skeleton(f.name);
        std::string file = std::string("world/") + f.name + ".skl";
        if (!s)
            *error = path + ": no skeleton " + f.name;
        // The null test comes first, so a missing skeleton keeps its own message and Save_Skeleton
        // is not called.
        ok = s && animpack::Save_Skeleton(*s, stage + "/" + file, error);
        if (!ok)
            break;
        built->entries.push_back({f.r, file});
    }
    const animpack::AnimDesc* walk = nullptr;
    for (const animpack::AnimDesc& a : d.anims)
        if (a.name == WALK)
            walk = &a;
    if (ok && !walk)
    {
        *error = path + ": no animation " + WALK;
        ok = false;
    }
    std::string walkFile = std::string("world/") + WALK + ".ani";
    // walk may be null here, but then ok is already false and the dereferences are skipped.
    ok = ok && animpack::Save_Anim(*d.Find_Skeleton(walk->skeleton), *walk, stage + "/" + walkFile,
                                   error);
    if (ok)
        built->entries.push_back({WORLD_WALK, walkFile});
    std::vector<PartFile> imported;
    ok = ok && World_Import_Figures(assets, stage, &imported, error);
    animpack::Shutdown();
    memcpy(g_rootPath, oldRoot, sizeof oldRoot);
    if (!ok)
        return false;
    // The imported files join the list only after the root is back and all steps have succeeded.
    // An empty import is no failure: it adds no entries and is reported as 0 figures.
    for (const PartFile& p : imported)
        built->entries.push_back({p.r, p.file});
    Progress("skeletons", std::size(FIGURES));
    Progress("animations", 1);
    Progress("imported figures", imported.empty() ? 0 : 2);
    Progress("imported resources", imported.size());
    return true;
}

bool Make_Resources(const std::string& dataDir, const std::string& assets, const std::string& stage,
                    Built* built, std::string* error)
{
    // Writes the bytes under the stage and lists the file. The entry is added before the write,
    // which does no harm: a failed write ends the build before the table is made from the list.
    auto add = [&](Resource r, const std::string& file, const std::vector<ubyte>& bytes) {
        built->entries.push_back({r, file});
        return Write_File(stage + "/" + file, bytes, error);
    };

    if (!World_Read_Palette(dataDir + "/palette.txt", error))
        return false;
    std::vector<ubyte> colours = World_Colour_Tables();
    if (!add(WORLD_COLOURS, "world/colours.tab", colours))
        return false;
    Progress("colour tables (bytes)", colours.size());

    std::vector<ubyte> font;
    if (!World_Read_Font(dataDir + "/font.txt", &font, error) ||
        !add(WORLD_FONT, "world/font.fnt", font))
        return false;
    Progress("font (bytes)", font.size());

    std::vector<TexturePage> pages = World_Texture_Pages();
    for (const TexturePage& p : pages)
        if (!add(p.r, std::string("world/") + p.file, p.texels))
            return false;
    Progress("texture pages", pages.size());

    std::vector<Sample> samples = World_Samples();
    for (const Sample& s : samples)
        if (!add(s.r, std::string("world/") + s.file, s.bytes))
            return false;
    Progress("sound samples", samples.size());

    // The parts refer to the texture pages by number: the table in memory names them as the
    // written table will, so the saved links find them again.
    Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
    for (const auto& [r, file] : built->entries)
    {
        Resource_Set_Entry(r, Table_Name(file).c_str(), 0, -1);
        // The count must lie one past the highest number in use: entry 32 needs at least 33. The
        // maximum is taken because the list is not sorted yet.
        g_numResources = std::max(g_numResources, r + 1);
    }
    std::vector<PartFile> parts;
    if (!World_Save_Parts(stage, &parts, error))
        return false;
    for (const PartFile& p : parts)
        built->entries.push_back({p.r, p.file});
    Progress("parts", parts.size());

    // The map's texture references are linked by the table's names for the pages.
    mapbuild::MapError mapError;
    std::string mapFile = "world/sample.mbn";
    if (!MapBuild_Compile_File((dataDir + "/sample.cells").c_str(), (stage + "/" + mapFile).c_str(),
                               &mapError))
    {
        *error = dataDir + "/sample.cells";
        // The line number is added only when the error has one, giving for example
        // "data/world/sample.cells(12) : message", or no brackets for a fault of the whole file.
        if (mapError.line > 0)
            *error += "(" + std::to_string(mapError.line) + ")";
        *error += " : " + mapError.message;
        return false;
    }
    built->entries.push_back({WORLD_MAP, mapFile});
    Progress("map", 1);
    return Make_Figures(dataDir, assets, stage, built, error);
}

bool Write_Table(const std::string& stage, Built* built, std::string* error)
{
    // Sorting by number puts equal numbers side by side, so comparing neighbours finds every
    // duplicate. It also makes the table's order independent of the order in which resources were
    // made.
    std::sort(built->entries.begin(), built->entries.end());
    for (size_t i = 1; i < built->entries.size(); i++)
        if (built->entries[i].first == built->entries[i - 1].first)
        {
            *error = "resource " + std::to_string(built->entries[i].first) + " made twice";
            return false;
        }
    std::string text = std::string(TABLE) + "\nroot : .\n";
    // A line reads like "13 : %root%/world/colours.tab 0 -1". With the root given as ".", the
    // names hold no path of the stage and stay valid after the move.
    for (const auto& [r, file] : built->entries)
        text += std::to_string(r) + " : " + Table_Name(file) + " 0 -1\n";
    return Write_File(stage + "/" + TABLE, std::vector<ubyte>(text.begin(), text.end()), error);
}

// The box is packed from the written table, as the box packer does it.
bool Write_Box(const std::string& stage, std::string* error)
{
    std::error_code ec;
    // The old directory is kept because the stage and output paths may be relative.
    // Move_Into_Place would look for them in the wrong place if it were not restored.
    fs::path back = fs::current_path(ec);
    fs::current_path(stage, ec);
    if (ec)
    {
        *error = "cannot enter " + stage;
        return false;
    }
    // A fresh table drops the entries set while the parts and map were linked, so the box is
    // filled from the written text alone. It is created anew after packing too.
    Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
    strcpy(g_rootPath, "");
    Resource_Init_Text(TABLE);
    bool ok = Resource_Save_Box(BOX);
    Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
    fs::current_path(back, ec);
    if (!ok)
        *error = "cannot write " + stage + "/" + BOX;
    return ok && !ec;
}

bool Move_Into_Place(const std::string& stage, const std::string& outDir, std::string* error)
{
    std::error_code ec;
    // The old folder goes first, since a directory cannot be renamed over one that has contents.
    fs::remove_all(outDir + "/world", ec);
    for (const char* name : {"world", TABLE, BOX})
    {
        fs::rename(stage + "/" + name, outDir + "/" + name, ec);
        if (ec)
        {
            *error = "cannot move " + stage + "/" + name + " to " + outDir + ": " + ec.message();
            return false;
        }
    }
    return true;
}

} // namespace

bool World_Build(const std::string& dataDir, const std::string& outDir, std::string* error,
                 const std::string& assetsDir)
{
    std::error_code ec;
    // The world folder is replaced whole, so only one made here (its table beside it) is.
    if (fs::exists(outDir + "/world", ec) && !fs::exists(outDir + "/" + TABLE, ec))
    {
        *error = outDir + "/world is not a world made here (no " + TABLE +
                 " beside it), so it is left alone";
        return false;
    }
    // The table and the box are renamed over what stands there: only regular files are.
    for (const char* name : {TABLE, BOX})
        if (!Out_Replaceable(outDir + "/" + name, error))
            return false;
    // The stage lies inside the output folder, so the final moves can be plain renames within one
    // file system. Leftovers of an interrupted run are removed before it is made again.
    std::string stage = outDir + "/" + STAGE;
    fs::remove_all(stage, ec);
    fs::create_directories(stage + "/world", ec);
    if (ec)
    {
        *error = "cannot make " + stage + "/world: " + ec.message();
        return false;
    }
    // Services already running belong to the caller and stay up; only those started here are shut
    // down at the end.
    bool started = g_servicesStarted != 0;
    Services_Startup();
    Built built;
    bool ok = Make_Resources(dataDir, assetsDir, stage, &built, error) &&
              Write_Table(stage, &built, error) && Write_Box(stage, error);
    if (ok)
        Progress("resources in the table", built.entries.size());
    ok = ok && Move_Into_Place(stage, outDir, error);
    if (!started)
        Services_Shutdown();
    // Runs after success and failure alike. After a success the world, table and box have already
    // been renamed out of the stage.
    fs::remove_all(stage, ec);
    return ok;
}
