// modelimport: models and motion from OBJ, glTF and BVH files into resources of a table.
//   modelimport [options] MODEL TABLE.res    adds the parts, pages, template and animations
//   modelimport -list MODEL                  says what the file holds

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "animlib.h"
#include "import.h"
#include "services/resource.h"
#include "services/services.h"
#include "tools/options.h"

namespace fs = std::filesystem;

static const char* const USAGE =
    "usage: modelimport [options] MODEL TABLE.res\n"
    "       modelimport -list MODEL\n"
    "  Reads MODEL (Wavefront .obj with its .mtl, glTF .gltf or .glb, BVH .bvh) and adds what\n"
    "  it makes to the resource table TABLE.res (made if it does not exist), the files beside\n"
    "  it in the table's root: a static model's parts and texture pages; a skinned or animated\n"
    "  figure's template, one rigid part per joint, and every animation; a BVH's animation.\n"
    "  -scale=S           engine units per unit of the file (default 1)\n"
    "  -up=y|z            the file's up axis (default y)\n"
    "  -pivot=P           a part's origin: origin, centre, base or X,Y,Z (engine units)\n"
    "  -colours=FILE      the colour resource whose palette textures and colours are matched\n"
    "                     to (default the sample world's, world/colours.tab beside the program)\n"
    "  -dither            ordered dithering of textures\n"
    "  -static            the meshes alone, as parts, even of a skinned or animated file\n"
    "  -rate=N            animation frames a second (default 30)\n"
    "  -cyclic=auto|yes|no  animations wrap (auto: when the last pose is the first)\n"
    "  -limbs             BVH: a skeleton of box limbs made from the motion's own joints\n"
    "  -onto=MODEL        BVH: drive the skeleton of MODEL, joints matched by name\n"
    "  -advance=X,Y,Z     the root's advance a frame for animations made on the spot\n"
    "  -first=N           number the new resources from N (default after the table's last)\n"
    "  -list              print the file's meshes, materials, textures, joints and animations\n";

// For a command line that cannot be used: the reason and the usage go to stderr and the exit code
// is 2. Fail returns 1 and leaves the usage out, so a script can tell a wrong call from an import
// that did not work.
static int Refuse(const std::string& why)
{
    fprintf(stderr, "modelimport : %s\n%s", why.c_str(), USAGE);
    return 2;
}

static int Fail(const std::string& why)
{
    fprintf(stderr, "modelimport : %s\n", why.c_str());
    return 1;
}

// Taken from the /proc link of the running process, so the default palette is found whatever the
// working directory is. readlink writes no terminator, hence the one byte kept free for buf[n]. If
// the link cannot be read the answer is the working directory.
static std::string Program_Dir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    return fs::path(buf).parent_path().string();
}

// True only if the whole text is a number: strtod has to stop at the terminator, so "1.5" passes
// while "1.5x" and an empty value do not. *out may be changed even when the answer is false.
static bool Parse_Double(const char* text, double* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    *out = strtod(text, &end);
    return *end == 0;
}

// The text is kept word for word so that main can append lines to it without touching the old
// ones. A table still to be made keeps the root ".", its own folder.
struct Table
{
    std::string text;
    std::string root = ".";
    bool exists = false;
};

// The table's entries go into the in-memory table, so new numbers keep clear of them and
// the links find the names they refer to.
static bool Read_Table(const std::string& path, Table* t, std::string* why)
{
    std::ifstream in(path);
    if (!in.is_open())
        return true;
    t->exists = true;
    std::stringstream ss;
    ss << in.rdbuf();
    t->text = ss.str();
    std::istringstream words(t->text);
    std::string first, rootWord, colon;
    // The header is split at white space, as in "world.res root : data", so a root path cannot
    // contain a blank.
    words >> first >> rootWord >> colon >> t->root;
    if (strcasecmp(first.c_str(), fs::path(path).filename().c_str()) != 0 || rootWord != "root" ||
        colon != ":")
    {
        *why = path + " is not a resource table (its first word must be its own file name, then "
                      "\"root : PATH\")";
        return false;
    }
    std::string line;
    std::istringstream lines(t->text);
    while (std::getline(lines, line))
    {
        int r, off, size, used = 0;
        char name[RES_PATH_SIZE];
        // A line is an entry only when all four fields are read: "12 : %root%/a.x 0 -1" gives r =
        // 12, off = 0 and size = -1, while the header and other lines are passed over. The width
        // 143 has to stay below RES_PATH_SIZE, because sscanf adds a terminator.
        if (sscanf(line.c_str(), " %d : %143s %d %d %n", &r, name, &off, &size, &used) == 4)
        {
            if (r <= 0 || r >= (int)g_maxResources)
            {
                *why = path + ": resource " + std::to_string(r) + " is outside the table";
                return false;
            }
            Resource_Set_Entry(r, name, off, size);
            // Kept at least one past the highest number seen, which is not a count of entries:
            // numbers 3 and 10 give 11, and main starts the new resources there.
            g_numResources = std::max(g_numResources, (dword)r + 1);
        }
    }
    return true;
}

int main(int argc, char** argv)
{
    modelimport::Options o;
    std::string colours, model, table;
    bool list = false, statics = false;
    // Zero stands for "no -first given"; the option itself accepts nothing below 1, so the two
    // cannot be confused.
    long first = 0;
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        const char* v;
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        {
            fputs(USAGE, stdout);
            return 0;
        }
        if (!strcmp(a, "-list"))
            list = true;
        else if (!strcmp(a, "-dither"))
            o.dither = true;
        else if (!strcmp(a, "-static"))
            statics = true;
        else if (!strcmp(a, "-limbs"))
            o.limbs = true;
        else if ((v = Option_Value(a, "-scale=")))
        {
            // Written as !(scale > 0) because strtod also accepts "nan", and every comparison with
            // a NaN is false; scale <= 0 would let it through. The test of -rate has the same form
            // for the same reason.
            if (!Parse_Double(v, &o.scale) || !(o.scale > 0) || o.scale > 1e6)
                return Refuse("-scale must be a number above 0, not " + std::string(v));
        }
        else if ((v = Option_Value(a, "-up=")))
        {
            if (strcmp(v, "y") && strcmp(v, "z"))
                return Refuse("-up must be y or z, not " + std::string(v));
            o.zUp = !strcmp(v, "z");
        }
        else if ((v = Option_Value(a, "-pivot=")))
        {
            double p[3];
            // Catches text after the third number: "1,2,3" makes sscanf return 3 and is accepted,
            // "1,2,3x" makes it return 4 and is refused.
            char extra;
            if (!strcmp(v, "origin"))
                o.pivot = modelimport::Pivot::ORIGIN;
            else if (!strcmp(v, "centre") || !strcmp(v, "center"))
                o.pivot = modelimport::Pivot::CENTRE;
            else if (!strcmp(v, "base"))
                o.pivot = modelimport::Pivot::BASE;
            else if (sscanf(v, "%lf,%lf,%lf%c", &p[0], &p[1], &p[2], &extra) == 3)
            {
                o.pivot = modelimport::Pivot::POINT;
                memcpy(o.pivotAt, p, sizeof p);
            }
            else
                return Refuse("-pivot must be origin, centre, base or X,Y,Z, not " +
                              std::string(v));
        }
        else if ((v = Option_Value(a, "-colours=")))
        {
            if (!*v)
                return Refuse("-colours needs a file");
            colours = v;
        }
        else if ((v = Option_Value(a, "-rate=")))
        {
            if (!Parse_Double(v, &o.rate) || !(o.rate >= 1) || o.rate > 1000)
                return Refuse("-rate must be a number from 1 to 1000, not " + std::string(v));
        }
        else if ((v = Option_Value(a, "-cyclic=")))
        {
            if (!strcmp(v, "auto"))
                o.cyclic = modelimport::Cyclic::AUTO;
            else if (!strcmp(v, "yes"))
                o.cyclic = modelimport::Cyclic::YES;
            else if (!strcmp(v, "no"))
                o.cyclic = modelimport::Cyclic::NO;
            else
                return Refuse("-cyclic must be auto, yes or no, not " + std::string(v));
        }
        else if ((v = Option_Value(a, "-onto=")))
        {
            if (!*v)
                return Refuse("-onto needs a model");
            o.onto = v;
        }
        else if ((v = Option_Value(a, "-advance=")))
        {
            int x, y, z;
            char extra;
            if (sscanf(v, "%d,%d,%d%c", &x, &y, &z, &extra) != 3 || abs(x) > 10000 ||
                abs(y) > 10000 || abs(z) > 10000)
                return Refuse("-advance must be X,Y,Z, each -10000 to 10000, not " +
                              std::string(v));
            o.hasAdvance = true;
            o.advance = {x, y, z};
        }
        else if ((v = Option_Value(a, "-first=")))
        {
            if (!Option_Number(v, 1, (long)RES_DEFAULT_TABLE_SIZE - 1, &first))
                return Refuse("-first must be a resource number from 1 to " +
                              std::to_string(RES_DEFAULT_TABLE_SIZE - 1) + ", not " + v);
        }
        else if (a[0] == '-' && a[1])
            return Refuse(std::string("unknown option ") + a);
        else if (model.empty())
            model = a;
        else if (table.empty())
            table = a;
        else
            return Refuse(std::string("one model and one table, not also ") + a);
    }
    if (model.empty())
        return Refuse("no model given");
    if (!list && table.empty())
        return Refuse("no table given");
    if (!list && fs::path(table).extension() != ".res")
        return Refuse("the table must end in .res, not " + table);
    if (!list && fs::path(table).filename().string().size() > 19)
        return Refuse("a table's file name has at most 19 characters: " + table);
    try
    {
        modelimport::Source src(model);
        // Listing needs neither palette nor table, so it ends before either is opened and works
        // without a table on the command line.
        if (list)
        {
            fputs(modelimport::List(src).c_str(), stdout);
            return 0;
        }
        if (colours.empty())
            colours = Program_Dir() + "/world/colours.tab";
        modelimport::Palette pal = modelimport::Palette_Read(colours);

        // The order matters: Read_Table enters the old lines into the in-memory table, which
        // therefore has to exist first, and the numbering below relies on what it found. Each
        // early return between here and the Shutdown after Write has to call Shutdown itself.
        animpack::Startup();
        Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
        Table t;
        std::string why;
        if (!Read_Table(table, &t, &why))
        {
            animpack::Shutdown();
            return Fail(why);
        }
        modelimport::Import im = statics ? modelimport::Import_Static(src, o, pal)
                                         : modelimport::Import_Any(src, o, pal);
        for (const std::string& m : im.messages)
            printf("modelimport : %s\n", m.c_str());

        fs::path tableDir = fs::path(table).parent_path();
        // A relative root counts from the table's folder, not from the working directory: table
        // "world/a.res" with root "data" gives "world/data".
        fs::path rootDir = fs::path(t.root).is_absolute() ? fs::path(t.root) : tableDir / t.root;
        if (rootDir.empty())
            rootDir = ".";
        std::error_code ec;
        if (!fs::is_directory(rootDir, ec))
        {
            animpack::Shutdown();
            // "dir/." of a table whose root is its own folder reads as "dir".
            std::string shown = rootDir.lexically_normal().string();
            if (shown.size() > 1 && shown.back() == '/')
                shown.pop_back();
            return Fail("the table's root folder " + shown + " does not exist");
        }
        // The stage lies inside the root so that the later renames stay on one file system, which
        // a rename cannot leave. What an interrupted run left in it is cleared first; only the
        // making of the folder decides whether to go on.
        fs::path stage = rootDir / ".modelimport.tmp";
        fs::remove_all(stage, ec);
        fs::create_directories(stage, ec);
        if (ec)
        {
            animpack::Shutdown();
            return Fail("cannot make " + stage.string() + ": " + ec.message());
        }
        // The links are made while the files lie in the stage: %root% must reach them there.
        snprintf(g_rootPath, sizeof g_rootPath, "%s", stage.c_str());
        std::string stem = fs::path(model).stem().string();
        // Without -first the numbers go on after the highest entry of the table. The lower bound
        // of 1 is for a table without entries, as Read_Table refuses 0 as a resource number.
        Resource from = first ? (Resource)first : std::max<Resource>(g_numResources, 1);
        std::vector<modelimport::Written> out;
        try
        {
            out = modelimport::Write(im, stage.string(), stem, "%root%/", from);
        }
        catch (const modelimport::Error& e)
        {
            fs::remove_all(stage, ec);
            animpack::Shutdown();
            return Fail(e.what());
        }
        animpack::Shutdown();
        // Nothing outside the stage changes until every file is made.
        for (const modelimport::Written& w : out)
            if (fs::exists(rootDir / w.file, ec))
            {
                fs::remove_all(stage, ec);
                return Fail((rootDir / w.file).string() + " exists already: nothing was added");
            }
        // An old table keeps its text, with a line end added if the last line lacks one, or the
        // first new entry would run on into it. A new table gets the header that Read_Table asks
        // for: its own file name, then the root.
        std::string text = t.exists ? t.text : fs::path(table).filename().string() + "\nroot : .\n";
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        // The lines have the four fields that Read_Table scans for, so a later run finds these
        // entries and numbers past them.
        for (const modelimport::Written& w : out)
            text += std::to_string(w.r) + " : %root%/" + w.file + " 0 -1\n";
        // The whole new table is written beside the old one and replaces it by a single rename at
        // the very end; until then the old table is untouched, whatever fails.
        std::string tmp = table + ".tmp";
        {
            // The enclosing block ends the stream's life, so the file is flushed and closed before
            // it is renamed.
            std::ofstream f(tmp, std::ios::binary);
            f << text;
            if (!f.good())
            {
                fs::remove_all(stage, ec);
                remove(tmp.c_str());
                return Fail("cannot write " + tmp);
            }
        }
        // Files move before the table does, so the table does not name a file that is yet to
        // arrive. The undo below deletes by name, including names not moved yet, where it does
        // nothing. It relies on the earlier test that none of these names existed, or it would
        // delete files this run did not make.
        for (const modelimport::Written& w : out)
        {
            fs::rename(stage / w.file, rootDir / w.file, ec);
            if (ec)
            {
                for (const modelimport::Written& b : out)
                    fs::remove(rootDir / b.file, ec);
                fs::remove_all(stage, ec);
                remove(tmp.c_str());
                return Fail("cannot move " + w.file + " into " + rootDir.string());
            }
        }
        fs::remove_all(stage, ec);
        // This rename makes the import take effect. If it fails the moved files are taken out
        // again, since no table would refer to them.
        if (rename(tmp.c_str(), table.c_str()) != 0)
        {
            for (const modelimport::Written& b : out)
                fs::remove(rootDir / b.file, ec);
            remove(tmp.c_str());
            return Fail("cannot write " + table);
        }
        for (const modelimport::Written& w : out)
            printf("modelimport : %5d %-10s %s\n", w.r, w.what.c_str(), (rootDir / w.file).c_str());
        printf("modelimport : %zu resources added to %s\n", out.size(), table.c_str());
        return 0;
    }
    catch (const modelimport::Error& e)
    {
        return Fail(e.what());
    }
    catch (const animpack::Error& e)
    {
        return Fail(e.what());
    }
}
