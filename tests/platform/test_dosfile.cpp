/*
 * Checks a DOS-style file layer against real host files on a file system that tells upper and
 * lower case apart. The fixture makes a fresh directory current, Make puts host files there
 * through the standard library, and the tests reach them through the Dos_ calls, so each side
 * checks the other. A search carries its state in a DosFind from the first match until it is
 * closed. The DosTime tests need no files and check how a time is packed into 32 bits.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pc/dosfile.h"
#include "platform/pc/pcsys.h"
#include "support/fatal.h"

namespace fs = std::filesystem;

namespace {

// Runs each test inside its own fresh directory, so DOS names relative to the current
// directory meet only the files the test made.
class DosFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The current directory belongs to the whole process, so the old one is kept for TearDown,
        // which also runs when an ASSERT ends a test early.
        old = fs::current_path();
        fs::current_path(Test_Temp_Dir());
    }
    void TearDown() override { fs::current_path(old); }

    static void Make(const std::string& path, const std::string& text = "x")
    {
        // A bare name such as a.txt has an empty parent path, which cannot be created, so "."
        // takes its place.
        fs::create_directories(fs::path(path).parent_path().empty() ? "."
                                                                    : fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(FILE* f)
    {
        std::string s;
        for (int c; (c = fgetc(f)) != EOF;)
            s += (char)c;
        return s;
    }
    std::vector<std::string> Find(const char* pattern, uint32_t attrib = 0)
    {
        std::vector<std::string> names;
        DosFind find;
        // A result of 0 means that find holds a match; any other value ends the loop. The close
        // below runs even when the first call found nothing.
        for (int r = Dos_Find_First(pattern, attrib, &find); r == 0; r = Dos_Find_Next(&find))
            names.push_back(find.name);
        Dos_Find_Close(&find);
        return names;
    }

    fs::path old;
};

TEST_F(DosFile, DosNamesReachHostFilesWhateverTheirCaseSeparatorsAndDrive)
{
    Make("Data/Maps/Level1.MAP", "map");
    for (const char* name :
         {"Data/Maps/Level1.MAP", "data\\maps\\level1.map", "c:DATA\\MAPS\\LEVEL1.MAP",
          "C:data/Maps\\level1.Map", "data\\\\maps//level1.map"})
    {
        FILE* f = Dos_Open(name, "rb");
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(Read(f), "map") << name;
        EXPECT_EQ(Dos_Close(f), 0);
    }
    EXPECT_EQ(Dos_Open("data\\maps\\level2.map", "rb"), nullptr);
}

TEST_F(DosFile, AnExactNameWinsOverOneThatDiffersInCase)
{
    // For A.txt the second file wins, because 'A' (0x41) sorts before 'a' (0x61).
    Make("a.txt", "lower");
    Make("A.TXT", "upper");
    for (auto [name, text] : {std::pair{"a.txt", "lower"}, {"A.TXT", "upper"}, {"A.txt", "upper"}})
    {
        // Neither spelling exists exactly for "A.txt": the byte-smallest match is taken.
        FILE* f = Dos_Open(name, "rb");
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(Read(f), text) << name;
        Dos_Close(f);
    }
}

TEST_F(DosFile, NewFilesGoIntoTheExistingDirectoryOfAnyCase)
{
    // Only the directory part SUB is matched to the existing Sub; the new file keeps the spelling
    // it was opened with.
    fs::create_directory("Sub");
    FILE* f = Dos_Open("SUB\\New.Txt", "wb");
    ASSERT_NE(f, nullptr);
    fputs("made", f);
    Dos_Close(f);
    EXPECT_TRUE(fs::exists("Sub/New.Txt"));
    EXPECT_FALSE(fs::exists("SUB"));

    char host[DOS_PATH_SIZE];
    // Without a separator after the drive the name stays relative, and both parts come back as
    // they are spelled on disk.
    ASSERT_TRUE(Dos_Host_Path("c:sub\\NEW.TXT", host, sizeof host));
    EXPECT_STREQ(host, "Sub/New.Txt");
    // A drive and a leading separator make the name absolute, as on DOS.
    ASSERT_TRUE(Dos_Host_Path("c:\\Tmp\\x", host, sizeof host));
    EXPECT_EQ(host[0], '/');
    EXPECT_EQ(Dos_Remove("sub\\new.txt"), 0);
    EXPECT_FALSE(fs::exists("Sub/New.Txt"));
    EXPECT_NE(Dos_Remove("sub\\new.txt"), 0);
}

TEST_F(DosFile, FindMatchesPatternsRegardlessOfCaseInNameOrder)
{
    Make("B.RES");
    Make("a.res");
    Make("c.Res");
    Make("readme");
    Make("x1.txt");
    Make("x22.txt");
    Make("Sub/inner.res");
    fs::create_directory("dir.res");

    // With attrib 0 directories are left out, so dir.res appears only under DOS_ATTR_DIR. *.* also
    // takes readme, which has no dot, while ? needs one character, so x?.txt refuses x22.txt.
    // Matches in a folder come back without its path, and a missing folder gives an empty list.
    struct Case
    {
        const char* pattern;
        uint32_t attrib;
        std::vector<std::string> names;
    } cases[] = {
        {"*.res", 0, {"a.res", "B.RES", "c.Res"}},
        {"*.RES", DOS_ATTR_DIR, {"a.res", "B.RES", "c.Res", "dir.res"}},
        {"x?.txt", 0, {"x1.txt"}},
        {"X*.TXT", 0, {"x1.txt", "x22.txt"}},
        {"*.*", 0, {"a.res", "B.RES", "c.Res", "readme", "x1.txt", "x22.txt"}},
        {"read*.*", 0, {"readme"}},
        {"*", 0, {"a.res", "B.RES", "c.Res", "readme", "x1.txt", "x22.txt"}},
        {"SUB\\*.res", 0, {"inner.res"}},
        {"c:sub/*", 0, {"inner.res"}},
        {"*.map", 0, {}},
        {"nodir\\*.res", 0, {}},
    };
    // Order counts too: ignoring case, a.res precedes B.RES, where plain byte order would put the
    // capital first.
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.pattern, c.attrib), c.names) << c.pattern;
}

TEST_F(DosFile, FindReportsSizeAndStampOfEachMatch)
{
    Make("one.dat", "12345");
    DosFind find;
    ASSERT_EQ(Dos_Find_First("ONE.DAT", 0, &find), 0);
    EXPECT_STREQ(find.name, "one.dat");
    EXPECT_EQ(find.size, 5u);
    FILE* f = Dos_Open("one.dat", "rb");
    EXPECT_EQ(find.stamp, Dos_File_Time(f));
    Dos_Close(f);
    EXPECT_NE(Dos_Find_Next(&find), 0);
    Dos_Find_Close(&find);
    EXPECT_NE(Dos_Find_Next(&find), 0) << "a closed search finds nothing";
}

TEST(DosTime, PacksLocalTimeAsDosDateAndTime)
{
    // Seconds are halved and rounded down, so 30 and 31 both pack as 15. 1 January 1980 gives 0 <<
    // 9 | 1 << 5 | 1 = 0x21 in the upper half, and the 1975 row is clamped to that same value.
    struct Case
    {
        int year, month, day, hour, min, sec;
        uint32_t packed;
    } cases[] = {
        // date: year-1980 << 9 | month << 5 | day; time: hour << 11 | min << 5 | sec / 2
        {2026, 12, 20, 13, 45, 30, (46u << 9 | 12 << 5 | 20) << 16 | (13u << 11 | 45 << 5 | 15)},
        {2026, 12, 20, 13, 45, 31, (46u << 9 | 12 << 5 | 20) << 16 | (13u << 11 | 45 << 5 | 15)},
        {1980, 1, 1, 0, 0, 0, 0x00210000u},
        {1995, 6, 15, 23, 59, 59, (15u << 9 | 6 << 5 | 15) << 16 | (23u << 11 | 59 << 5 | 29)},
        {1975, 3, 3, 12, 0, 0, 0x00210000u}, // before DOS time began
    };
    for (const Case& c : cases)
    {
        struct tm tm = {};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.min;
        tm.tm_sec = c.sec;
        // -1 leaves it to mktime to find out whether daylight saving applies on that date in the
        // local zone.
        tm.tm_isdst = -1;
        EXPECT_EQ(Dos_Pack_Time(mktime(&tm)), c.packed)
            << c.year << "-" << c.month << " " << c.hour << ":" << c.min << ":" << c.sec;
    }
}

TEST(DosTime, LaterTimesNeverPackSmaller)
{
    int64_t base = 1766000000; // December 2025
    uint32_t prev = Dos_Pack_Time(base);
    // 200000 seconds is over two days, so the run crosses midnight, where the time half drops to
    // zero and the date half above it must outweigh that. The odd step lands on even and odd
    // seconds in turn.
    for (int64_t t = base + 1; t < base + 200000; t += 7)
    {
        uint32_t now = Dos_Pack_Time(t);
        ASSERT_GE(now, prev) << t;
        if (t % 2 == 0)
        {
            ASSERT_GT(now, Dos_Pack_Time(t - 2)) << "two seconds apart must differ";
        }
        prev = now;
    }
}

TEST_F(DosFile, CloseAllClosesEveryTrackedFile)
{
    Make("a.txt");
    int before = Dos_Open_Count();
    FILE* a = Dos_Open("a.txt", "rb");
    FILE* b = Dos_Open("b.txt", "wb");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Dos_Open_Count(), before + 2);
    Dos_Close(a);
    EXPECT_EQ(Dos_Open_Count(), before + 1);
    // b is left open for the closer: the text may still sit in its buffer, and the pointer is dead
    // once the next call has run.
    fputs("kept", b);
    Pc_Close_All_Files(); // the fatal stop's closer, installed by the first open
    EXPECT_EQ(Dos_Open_Count(), 0);
    std::ifstream in("b.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept") << "closing flushes what was written";
}

TEST_F(DosFile, DirectoriesAndTheCurrentDirectory)
{
    EXPECT_EQ(Dos_Make_Dir("Levels"), 0);
    EXPECT_TRUE(Dos_Is_Dir("LEVELS"));
    EXPECT_NE(Dos_Make_Dir("levels"), 0) << "it exists already, whatever the case";
    EXPECT_NE(Dos_Make_Dir("no\\such\\parent"), 0);
    EXPECT_FALSE(Dos_Is_Dir("nothing"));

    char start[DOS_PATH_SIZE];
    ASSERT_TRUE(Dos_Get_Cwd(start, sizeof start));
    EXPECT_EQ(fs::path(start), fs::current_path());
    EXPECT_EQ(Dos_Set_Cwd("LEVELS"), 0);
    EXPECT_EQ(fs::current_path(), fs::path(start) / "Levels");
    EXPECT_NE(Dos_Set_Cwd("missing"), 0);
    EXPECT_EQ(Dos_Set_Cwd(start), 0);

    char tiny[4];
    // The path does not fit in 4 bytes; the call then fails and leaves an empty string, not a cut
    // path.
    EXPECT_FALSE(Dos_Get_Cwd(tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
}

} // namespace
