/*
 * Checks the path helpers in two groups. The first works on strings alone: splitting a path,
 * replacing one part of it in the caller's buffer, and copying text that overlaps or is cut. The
 * second uses a fixture with its own working directory, writes real files there, and checks
 * wildcard search, loading, date stamps and directory creation against them. Lookups are made in a
 * different letter case from the names on disk, because the helpers must find files regardless of
 * case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/dosfile.h"
#include "platform/pc/mem32.h"
#include "services/path.h"
#include "services/safe.h"
#include "temp_cwd.h"

namespace fs = std::filesystem;

namespace {

// The extension starts at the last dot after the last separator or drive colon. So "file.tar.gz"
// gives ".gz", while the dot in "c:\a.b\name" belongs to the directory and leaves the extension
// empty. Both slash kinds separate, and the directory part keeps its trailing separator, so the
// four parts joined give the path again.
TEST(Path, SplitsIntoDriveDirectoryNameAndExtension)
{
    struct Case
    {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"sample.res", "", "", "sample", ".res"},
        {"c:\\maps\\level1.map", "c:", "\\maps\\", "level1", ".map"},
        {"c:\\a.b\\name", "c:", "\\a.b\\", "name", ""},
        {".tex", "", "", "", ".tex"},
        {"data/tex/.tex", "", "data/tex/", "", ".tex"},
        {"d:file.tar.gz", "d:", "", "file.tar", ".gz"},
        {"maps\\sub/deep\\x", "", "maps\\sub/deep\\", "x", ""},
        {"c:", "c:", "", "", ""},
        {"", "", "", "", ""},
        {"dir\\", "", "dir\\", "", ""},
        {"name.", "", "", "name", "."},
    };
    for (const Case& c : cases)
    {
        char drive[PATH_SIZE], dir[PATH_SIZE], name[PATH_SIZE];
        // Drive, directory and name are copied into the caller's buffers, while Path_Ext returns a
        // pointer into the path itself and copies nothing.
        Path_Drive(drive, c.path);
        Path_Dir(dir, c.path);
        Path_Filename(name, c.path);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(Path_Ext(c.path), c.ext) << c.path;
    }
    char writable[] = "x.res";
    EXPECT_EQ(Path_Ext(writable), writable + 1) << "a position inside the path";
    // Starting at "res" there is no dot left, so the result is the terminator at index 5. Callers
    // can read it as an empty string and need no null check.
    EXPECT_EQ(Path_Ext(writable + 2), writable + 5) << "the end when there is none";
}

// The returned position is where the replaced or inserted part begins: the dot for an extension,
// index 8 for the name in "c:\maps\level1.map", index 2 for its directory. Path_Set_Ext supplies a
// missing dot, and an empty extension still leaves the dot. Path_Append_Dir adds a backslash if
// the new part ends without a separator; Path_Set_Dir is given its separators by the caller.
TEST(Path, SetOperationsReplaceOnePartInPlace)
{
    struct Case
    {
        const char* path;
        char* (*set)(char*, const char*);
        const char* part;
        const char* result;
        int at; // where the returned position lies
    } cases[] = {
        {"sample.res", Path_Set_Ext, "box", "sample.box", 6},
        {"sample.res", Path_Set_Ext, ".box", "sample.box", 6},
        {"sample.res", Path_Set_Ext, "", "sample.", 6},
        {"c:\\a.b\\name", Path_Set_Ext, "ren", "c:\\a.b\\name.ren", 11},
        {"archive.tar.gz", Path_Set_Ext, "longer", "archive.tar.longer", 11},
        {"c:\\maps\\level1.map", Path_Set_Filename, "a", "c:\\maps\\a.map", 8},
        {"c:\\maps\\level1.map", Path_Set_Filename, "level10000", "c:\\maps\\level10000.map", 8},
        {"c:\\maps\\level1.map", Path_Set_Dir, "\\", "c:\\level1.map", 2},
        {"c:\\maps\\level1.map", Path_Set_Dir, "\\data\\maps\\", "c:\\data\\maps\\level1.map", 2},
        {"level1.map", Path_Set_Dir, "maps/", "maps/level1.map", 0},
        {"c:\\maps\\level1.map", Path_Set_Drive, "", "\\maps\\level1.map", 0},
        {"\\maps\\level1.map", Path_Set_Drive, "d:", "d:\\maps\\level1.map", 0},
        {"c:\\maps\\level1.map", Path_Append_Dir, "sub", "c:\\maps\\sub\\level1.map", 8},
        {"c:\\maps\\level1.map", Path_Append_Dir, "sub\\", "c:\\maps\\sub\\level1.map", 8},
        {"level1.map", Path_Append_Dir, "a/b/", "a/b/level1.map", 0},
    };
    for (const Case& c : cases)
    {
        char path[PATH_SIZE];
        // The setters edit the buffer they are given, so each case works on a writable copy with
        // room for the path to grow.
        strcpy(path, c.path);
        char* at = c.set(path, c.part);
        EXPECT_STREQ(path, c.result) << c.path << " with " << c.part;
        EXPECT_EQ(at - path, c.at) << c.path << " with " << c.part;
    }
}

TEST(Path, ResultsLongerThanAPathStop)
{
    char path[PATH_SIZE];
    // The directory is 131 characters with its backslash, and "level1.map" adds 10. Changing the
    // name to "level1234" would make 131 + 9 + 4 = 144, one more than the longest path accepted.
    // The extension "abcdef" reaches 144 as well: 131 + 6 + 7. The messages show just the first 64
    // characters of the path.
    std::string dir(130, 'd');
    strcpy(path, "level1.map");
    Path_Set_Dir(path, (dir + "\\").c_str()); // 141 characters: fits
    EXPECT_EQ(strlen(path), 141u);
    EXPECT_EQ(
        Fatal_Text([&] { Path_Set_Filename(path, "level1234"); }),
        Engine_Error_Text("Path_Set_Filename(" + std::string(64, 'd') + ") : path too long\n"));
    EXPECT_EQ(strlen(path), 141u) << "the path is left as it was";
    Path_Set_Ext(path, "ab"); // 140 characters
    EXPECT_EQ(Fatal_Text([&] { Path_Set_Ext(path, "abcdef"); }),
              Engine_Error_Text("Path_Set_Ext(" + std::string(64, 'd') + ") : path too long\n"));
}

TEST(Path, StrocpyMovesOverlappingTextBothWays)
{
    char buf[32] = "abcdefgh";
    // The target lies inside the source here, so a plain front-to-back copy would overwrite the
    // terminator before reading it. The second call moves text towards the front, where
    // front-to-back is the right order.
    EXPECT_EQ(strocpy(buf + 3, buf), buf + 3);
    EXPECT_STREQ(buf, "abcabcdefgh");
    strocpy(buf, buf + 5);
    EXPECT_STREQ(buf, "cdefgh");

    struct Case
    {
        const char* src;
        dword n;
        const char* out;
    } cases[] = {{"level1.map", 6, "level1"}, {"abc", 0, ""}, {"abc", 3, "abc"}, {"ab", 5, "ab"}};
    for (const Case& c : cases)
    {
        char out[16];
        // Filling with 'z' proves that strncpyt writes the terminator itself. With n = 3 and "abc"
        // it writes 4 bytes, so a target needs room for n + 1.
        memset(out, 'z', sizeof out);
        EXPECT_EQ(strncpyt(out, c.src, c.n), out);
        EXPECT_STREQ(out, c.out) << c.src << " " << c.n;
    }
}

class PathFiles : public TempCwd
{
  protected:
    // Gathers the names of a wildcard search in list order. They are copied into strings before
    // the list is retired, because the list entries are gone after that. A search without a match
    // gives a null list, which yields an empty vector.
    std::vector<std::string> Expand(const char* pattern)
    {
        std::vector<std::string> names;
        PathList* list = Path_Expand_Wildcard(pattern);
        for (PathList* p = list; p; p = p->next)
            names.push_back(p->name);
        Path_Retire_List(list);
        return names;
    }
};

TEST_F(PathFiles, WildcardNamesCarryTheDirectoryInLowerCase)
{
    Write("Maps/Level1.MAP", "1");
    Write("Maps/level2.map", "2");
    Write("Maps/notes.txt", "n");
    // A directory whose name matches the pattern must not appear among the results.
    fs::create_directory("Maps/Old.map");
    Write("top.map", "t");

    struct Case
    {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"MAPS\\*.map", {"maps\\level1.map", "maps\\level2.map"}},
        {"c:maps/L*", {"c:maps/level1.map", "c:maps/level2.map"}},
        {"*.MAP", {"top.map"}},
        {"maps\\*.lbm", {}},
        {"nowhere\\*.map", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.pattern), c.names) << c.pattern;

    // The lower-cased names still open on a host that keeps letter case.
    PathList* list = Path_Expand_Wildcard("Maps\\Level1.*");
    ASSERT_NE(list, nullptr);
    char* text = (char*)Path_Load_File(list->name);
    // The file holds one byte; the spare zero that the loader adds ends the string.
    EXPECT_STREQ(text, "1");
    Safe_Free(text);
    Path_Retire_List(list);
    EXPECT_EQ(Path_Expand_Wildcard("*.none"), nullptr);
}

TEST_F(PathFiles, LoadFileGivesTheBytesAndOneSpareZero)
{
    // The length is given because the text has a zero in the middle, where a plain literal would
    // end after "ab".
    std::string bytes("ab\0cd\r\n\xff", 8);
    Write("Engine.Set", bytes);
    ubyte* block = (ubyte*)Path_Load_File("engine.set");
    EXPECT_EQ(Mem32_Block_Size(block), 9u);
    EXPECT_EQ(std::string((char*)block, 8), bytes) << "no conversion of line ends";
    EXPECT_EQ(block[8], 0);
    Safe_Free(block);
    EXPECT_EQ(Path_File_Size("ENGINE.SET"), 8u);

    Write("empty", "");
    block = (ubyte*)Path_Load_File("empty");
    // An empty file still gives a block, one byte long and holding the spare zero, so the result
    // is not null.
    EXPECT_EQ(block[0], 0);
    Safe_Free(block);
    EXPECT_EQ(Path_File_Size("empty"), 0u);

    EXPECT_EQ(Fatal_Text([] { Path_Load_File("missing.res"); }),
              Engine_Error_Text("Failed to open missing.res\n"));
    EXPECT_EQ(Fatal_Text([] { Path_File_Size("c:\\none\\missing.box"); }),
              Engine_Error_Text("Failed to open c:\\none\\missing.box\n"));
    EXPECT_EQ(Dos_Open_Count(), 0) << "no file left open by the loads";
}

TEST_F(PathFiles, LoadFileThatCannotBeAllocatedStops)
{
    Write("big.dat", std::string(100000, 'b'));
    // The small allocation shows where the heap currently stands, and the limit is set 4096 bytes
    // beyond it. The 100001 bytes needed, file plus spare zero, cannot fit under that.
    Mem32_Set_Limit(Mem32_Offset(Mem32_Alloc(16)) + 4096);
    std::string text = Fatal_Text([] { Path_Load_File("big.dat"); });
    // The limit is reset before the comparison, so a mismatch cannot leave it in force for later
    // tests.
    Mem32_Set_Limit(0);
    EXPECT_EQ(text, "\n----------------- Malloc failure ------------------------\n"
                    "\nAttempting to malloc 100001 bytes\n\nPath_Load_File\n"
                    "---------------------------------------------------------\n");
}

// Sets the write time from seconds of the system clock. The conversion is needed because the file
// clock may count from a different epoch.
void Set_Time(const char* path, int64_t seconds)
{
    auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

TEST_F(PathFiles, DateStampsOrderWritesAndMissingFilesGiveZero)
{
    Write("sample.res", "table");
    EXPECT_EQ(Path_Date_Stamp("missing.res"), 0u);

    const int64_t t = 1766232000; // an even second
    struct Case
    {
        int64_t before, after;
        bool newer;
    } cases[] = {
        {t, t + 2, true},           {t, t + 1, false}, // one two-second step of DOS time
        {t + 1, t + 2, true},                          // a second apart across the step
        {t, t + 86400, true},                          // the next day
        {t, t + 400 * 86400, true}, {t + 3, t, false},
    };
    for (const Case& c : cases)
    {
        Set_Time("sample.res", c.before);
        udword before = Path_Date_Stamp("SAMPLE.RES");
        Set_Time("sample.res", c.after);
        udword after = Path_Date_Stamp("sample.res");
        EXPECT_NE(before, 0u);
        EXPECT_EQ(after > before, c.newer) << c.before - t << " -> " << c.after - t;
        EXPECT_EQ(after, Dos_Pack_Time(c.after));
    }
}

TEST_F(PathFiles, MakeDirCreatesOnlyTheLastLevelOfTheDirectoryPart)
{
    Path_Make_Dir("out\\level1.map");
    EXPECT_TRUE(fs::is_directory("out"));
    Path_Make_Dir("OUT\\level1.map"); // exists, whatever its case
    // This works because the first call already made "out". The last call fails since "no" does
    // not exist and missing parents are not created.
    Path_Make_Dir("out/sub/x.dat");
    EXPECT_TRUE(fs::is_directory("out/sub"));
    Path_Make_Dir("plain.map"); // no directory part: nothing
    EXPECT_EQ(Fatal_Text([] { Path_Make_Dir("no\\such\\x.map"); }),
              Engine_Error_Text("Failed to create directory no\\such : No such file or "
                                "directory\n"));
}

TEST_F(PathFiles, ShutdownPutsTheStartDirectoryBack)
{
    fs::path start = fs::current_path();
    fs::create_directory("elsewhere");
    // Startup records the current directory in g_startPath, so it has to run before the directory
    // changes; shutdown returns to the recorded one.
    Path_Startup();
    EXPECT_EQ(fs::path(g_startPath), start);
    fs::current_path("elsewhere");
    Path_Shutdown();
    EXPECT_EQ(fs::current_path(), start);
}

} // namespace
