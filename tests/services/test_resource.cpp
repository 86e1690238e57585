#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pc/dosfile.h"
#include "services/hash.h"
#include "services/res_fixture.h"
#include "services/resource.h"
#include "support/fatal.h"

namespace {

using Resources = ResourceFixture;

// Printed whenever a box is tried, even one that turns out to be bad and is then dropped for the
// table.
const char BANNER[] = "----------------- Delivery version ----------------------\n"
                      "       Using .box file : sample.box\n"
                      "---------------------------------------------------------\n";

TEST_F(Resources, NewerOfTableAndBoxWins)
{
    struct Case
    {
        bool res, box;
        // The box must be strictly newer to win; with equal dates the table is used.
        int boxAge; // seconds relative to the table
        const char* want;
        bool banner;
    } cases[] = {
        {true, false, 0, "table", false},
        {true, true, +10, "boxed", true},
        {true, true, -10, "table", false},
        {true, true, 0, "table", false}, // same date: the table is not older
        {false, true, 0, "boxed", true},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove("sample.res");
        std::filesystem::remove("sample.box");
        // The loose file and the box entry hold different words under the same number, so the
        // loaded bytes show which source was used.
        Write("a.dat", "table");
        if (c.res)
            Write_Table("1 : a.dat 0 -1\n");
        if (c.box)
        {
            Write("sample.box", Box_File({{".dat", "boxed"}}));
            if (c.res)
            {
                // Both dates lie in the past, with the box placed relative to the table: +10 puts
                // it 90 seconds back and the table 100.
                Age_File("sample.res", -100);
                Age_File("sample.box", -100 + c.boxAge);
            }
        }
        // Every case gets a fresh start, so no table, box mode or loaded data carries over from
        // the one before.
        Services_Shutdown();
        Services_Startup();
        testing::internal::CaptureStdout();
        Resource_Init_Table("sample.res", 1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.banner ? BANNER : "") << c.want;
        EXPECT_EQ(g_boxMode, c.banner ? 1 : 0);
        Resource_Load(1, RES_UNTYPED, "Untyped");
        EXPECT_EQ(Bytes(1), c.want);
    }
}

TEST_F(Resources, MissingTableAndBoxStop)
{
    EXPECT_EQ(Fatal_Text([] { Resource_Init_Table("sample.res", 0); }),
              Engine_Error_Text("Resource_Init_Table : couldn't find sample.res or sample.box\n"));
    // A bad box with no table to fall back on.
    Write("sample.box", Le(0) + "junk");
    // What was printed before the stop is part of this text, so the order is checked too: banner,
    // complaint about the box, then the stop.
    std::string out = Fatal_Text([] { Resource_Init_Table("sample.res", 0); });
    EXPECT_EQ(out, BANNER + std::string("Resource_Init_Box : Bad box file format\n") +
                       Engine_Error_Text(
                           "Resource_Init_Table : bad box file sample.box and no sample.res\n"));
}

// The four zero bytes are a directory offset of 0, which no box has because its own offset word
// lies there. That makes it no box at all, so the table is used; a box with a damaged directory
// stops instead.
TEST_F(Resources, BadBoxFallsBackToTable)
{
    Write("a.dat", "table");
    Write_Table("1 : a.dat 0 -1\n");
    Write("sample.box", Le(0));
    // Making the table older ensures that the box is tried first.
    Age_File("sample.res", -100);
    testing::internal::CaptureStdout();
    Resource_Init_Table("sample.res", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              BANNER + std::string("Resource_Init_Box : Bad box file format\n"));
    EXPECT_EQ(g_boxMode, 0);
    Resource_Load(1, RES_UNTYPED, "Untyped");
    EXPECT_EQ(Bytes(1), "table");
}

// Entry 1 with offset 0xFFFFFFF0 and size 32 would end at 16 if added in 32 bits, inside the
// 20-byte file, so the bounds check must not wrap. Names are checked as well: "xdat" lacks the
// leading dot and ".a/b" holds a slash, and both get the same message as a bad position.
TEST_F(Resources, DamagedBoxStops)
{
    // The entry in the middle is deleted but keeps its place, so .tex stays number 3.
    std::string good = Box_File({{".dat", "abc"}, {"", ""}, {".tex", "xy"}});
    struct Case
    {
        std::string file;
        const char* msg;
    } cases[] = {
        {Le(1000) + "xxxx", "Resource_Init_Box : directory of sample.box lies outside the file\n"},
        {Le(8) + "xxxx" + Le(3) + Le(12),
         "Resource_Init_Box : directory of sample.box lies outside the file\n"},
        {Le(4) + Le(2) + Le(4) + Le(100) + ".dat",
         "Resource_Init_Box : entry 1 of sample.box lies outside the file\n"},
        {Le(4) + Le(2) + Le(0xFFFFFFF0) + Le(32) + ".dat",
         "Resource_Init_Box : entry 1 of sample.box lies outside the file\n"},
        {Le(4) + Le(2) + Le(0) + Le(4) + "xdat",
         "Resource_Init_Box : entry 1 of sample.box lies outside the file\n"},
        {Le(4) + Le(2) + Le(0) + Le(4) + ".a/b",
         "Resource_Init_Box : entry 1 of sample.box lies outside the file\n"},
        {Le(4) + Le(100), "Resource_Init_Box : sample.box holds 100 resources, the table only 8\n"},
    };
    for (const Case& c : cases)
    {
        // A table of 8 has room for numbers 0 to 7, which is what the box claiming 100 resources
        // runs into.
        Resource_Create_Table(8);
        Write("sample.box", c.file);
        EXPECT_EQ(Fatal_Text([] { Resource_Init_Box("sample.box"); }), Engine_Error_Text(c.msg))
            << c.msg;
    }
    Resource_Create_Table(8);
    Write("sample.box", good);
    ASSERT_TRUE(Resource_Init_Box("sample.box"));
    // Three entries from the box and the reserved entry 0.
    EXPECT_EQ(g_numResources, 4);
    EXPECT_EQ(g_resData[2].filename, nullptr) << "a deleted entry";
    EXPECT_STREQ(g_resData[3].filename, ".tex");
    // The number is in range, so the message speaks of a deleted resource and not of an illegal
    // one.
    EXPECT_EQ(Fatal_Text([] { Resource_Load(2, 0, "Untyped"); }),
              Engine_Error_Text("Resource_Load : Requested deleted resource 2\n"));
}

TEST_F(Resources, TableLinesThatDoNotParseStop)
{
    // One character more than the 143 a file name may have.
    std::string name144(144, 'n');
    struct Case
    {
        std::string text;
        const char* msg;
    } cases[] = {
        {"other.res\nroot : .\n",
         "Resource_Init_Table : Filename starter in sample.res didn't match : found other.res\n"},
        {"sample.res\n", "Resource_Init_Table : Failed to read root path from sample.res\n"},
        {"sample.res\nroot .\n",
         "Resource_Init_Table : Failed to read root path from sample.res\n"},
        {"sample.res\nroot : .\n1 : a.dat 0 -1\n2 b.dat 0 -1\n",
         "Resource_Init_Table : line 4 of sample.res does not parse\n"},
        {"sample.res\nroot : .\n1 : a.dat 0\n",
         "Resource_Init_Table : line 3 of sample.res does not parse\n"},
        {"sample.res\nroot : .\n\n\nx : a.dat 0 -1\n",
         "Resource_Init_Table : line 5 of sample.res does not parse\n"},
        {"sample.res\nroot : .\n1 : a.dat 0 99999999999\n",
         "Resource_Init_Table : line 3 of sample.res does not parse\n"},
        {"sample.res\nroot : .\n-1 : a.dat 0 -1\n",
         "Resource_Init_Table : illegal resource number -1 on line 3 of sample.res\n"},
        {"sample.res\nroot : .\n1 : a.dat -4 -1\n",
         "Resource_Init_Table : bad offset or size on line 3 of sample.res\n"},
        {"sample.res\nroot : .\n8 : a.dat 0 -1\n", "Resource_Init_Table : too many resources\n"},
        {"sample.res\nroot : .\n2147483647 : a.dat 0 -1\n",
         "Resource_Init_Table : too many resources\n"},
        {"sample.res\nroot : .\n1 : " + name144 + " 0 -1\n",
         "Resource_Init_Table : a file name on line 3 of sample.res is longer than 143 "
         "characters\n"},
    };
    for (const Case& c : cases)
    {
        // With 8 places the highest usable number is 7, so an entry 8 is already too many.
        // 2147483647 must be refused the same way and not overflow when a count is made from it.
        Resource_Create_Table(8);
        Write("sample.res", c.text);
        EXPECT_EQ(Fatal_Text([] { Resource_Init_Table("sample.res", 1); }),
                  Engine_Error_Text(c.msg))
            << c.text;
    }
}

// A file that is not a table shows its first word escaped and cut, not its raw bytes.
TEST_F(Resources, TableThatIsNotATableShowsItsFirstWordEscaped)
{
    // The first word ends at white space and is cut after 16 characters of the file, counted
    // before escaping. The 30 escape characters therefore show as sixteen \x1B and three dots, and
    // "the_quick_brown_" is exactly 16 long.
    struct Case
    {
        std::string text;
        const char* found;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "\\x89PNG"},
        {std::string(30, '\x1b') + "[2J",
         "\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B\\x1B"
         "\\x1B\\x1B\\x1B\\x1B..."},
        {"PK\x03\x04\x14", "PK\\x03\\x04\\x14"},
        {"the_quick_brown_fox_jumps root : .\n", "the_quick_brown_..."},
    };
    for (const Case& c : cases)
    {
        Resource_Create_Table(8);
        Write("sample.res", c.text);
        EXPECT_EQ(Fatal_Text([] { Resource_Init_Table("sample.res", 1); }),
                  Engine_Error_Text(std::string("Resource_Init_Table : Filename starter in "
                                                "sample.res didn't match : found ") +
                                    c.found + "\n"));
    }
}

// An entry naming a directory: loading it says so; packing leaves it out and says why.
TEST_F(Resources, EntryNamingADirectorySaysSo)
{
    std::filesystem::create_directories("maps");
    Write("a.dat", "abc");
    Write_Table("1 : maps 0 -1\n2 : a.dat 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    EXPECT_EQ(Fatal_Text([] { Resource_Load(1, 0, "Untyped"); }),
              Engine_Error_Text("Resource_Open : maps is a directory, not a file\n"));
    // The same entry gives null here, so a caller can probe for a file without stopping the
    // program.
    EXPECT_EQ(Resource_Try_Open(1, "rb"), nullptr);
    testing::internal::CaptureStdout();
    // Packing still succeeds: the directory costs only its own entry, which stays empty so that
    // the numbers behind it do not shift.
    EXPECT_TRUE(Resource_Save_Box("sample.box"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ** WARNING ** Resource_Save_Box : maps is a directory, entry 1 left empty\n");
}

// Numbers need not follow each other, several entries may share a file, and blanks around the
// colon are optional.
TEST_F(Resources, TableEntriesMayBeSparseSharedAndInAnyOrder)
{
    Write("pack.dat", "0123456789");
    Write("sub/x.tex", std::string(TEXTURE_PAGE_SIZE, 'x'));
    Write_Table("7:pack.dat 4 3\n  2 : pack.dat 0 4\n5 : sub\\x.tex 0 -1\n6 : SUB\\X.TEX 0 -1\n");
    Resource_Init_Table("sample.res", 0);
    // One more than the highest number, not the count of lines: entry 7 makes it 8, and the gaps
    // stay as entries without a name.
    EXPECT_EQ(g_numResources, 8);
    EXPECT_EQ(FakeTextures::initCount, 2) << "one page per .tex entry, any letter case";
    EXPECT_EQ(g_resData[3].filename, nullptr);
    Resource_Load(2, RES_UNTYPED, "Untyped");
    Resource_Load(7, RES_UNTYPED, "Untyped");
    EXPECT_EQ(Bytes(2), "0123");
    EXPECT_EQ(Bytes(7), "456");
    // First means first in the file: the line for 7 stands before the line for 2, so the lower
    // number does not win.
    EXPECT_EQ(Resource_Find("PACK.DAT"), 7) << "the first entry of a name keeps the name";
    EXPECT_STREQ(Resource_Ext(5), ".tex");

    // No driver: the table cannot start its pages.
    g_texInit = nullptr;
    EXPECT_EQ(Fatal_Text([] { Resource_Init_Table("", 0); }),
              Engine_Error_Text("Resource_Init_Table : No native texture driver installed\n"));
}

// Entry 0 is "Null": a table line for it is refused without a word and the table goes on.
TEST_F(Resources, TableLineForEntryZeroIsRefusedQuietly)
{
    Write("b.dat", "bee");
    // No a.dat is written, so the refused line must not lead to any attempt to open it.
    Write_Table("0 : a.dat 0 -1\n1 : b.dat 0 -1\n");
    testing::internal::CaptureStdout();
    Resource_Init_Table("sample.res", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_numResources, 2);
    // The entry keeps its own name; the line did not overwrite it.
    EXPECT_STREQ(g_resData[0].filename, "Null");
    Resource_Load(1, RES_UNTYPED, "Untyped");
    EXPECT_EQ(Bytes(1), "bee");
}

// A size of -1 means up to the end of the file: from offset 6 of ten bytes that is 4. A size given
// in the table is taken at its word, so offset 8 with size 20 finds only 2 bytes and stops.
TEST_F(Resources, MeasuredSizeRunsFromTheOffset)
{
    Write("pack.dat", "0123456789");
    Write_Table("1 : pack.dat 6 -1\n2 : pack.dat 8 20\n");
    Resource_Init_Table("sample.res", 1);
    Resource_Load(1, RES_UNTYPED, "Untyped");
    EXPECT_EQ(Bytes(1), "6789");
    EXPECT_EQ(Fatal_Text([] { Resource_Load(2, RES_UNTYPED, "Untyped"); }),
              Engine_Error_Text("Resource_Load(2 : pack.dat) : read 2 of 20 bytes\n"));
}

TEST_F(Resources, IllegalNumbersStop)
{
    Write("a.dat", "a");
    // The gap at 2 separates two errors: 2 is in range but has no entry, while 4 is the first
    // number past the table.
    Write_Table("1 : a.dat 0 -1\n3 : a.dat 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    for (Resource r : {0, -1, 4, 100000})
        EXPECT_EQ(Fatal_Text([r] { Resource_Get(r, 0, "Untyped"); }),
                  Engine_Error_Text(
                      "Resource_Load: Illegal resource requested : " + std::to_string(r) + "\n"));
    EXPECT_EQ(Fatal_Text([] { Resource_Load(2, 0, "Untyped"); }),
              Engine_Error_Text("Resource_Load : Requested deleted resource 2\n"));
    EXPECT_EQ(Fatal_Text([] { Resource_Lock(9); }),
              Engine_Error_Text("Resource_Lock : Illegal resource requested : 9\n"));
}

// The tag's top byte is the type, the next the link version, and the low end the version of the
// type: 0x44010002 is type 0x44, link version 1, version 2. The table of cases spoils one part at
// a time, and raw.dat, having no trailer, must read as type 0x0 instead of whatever its last bytes
// hold.
TEST_F(Resources, TypeVersionAndLinkChecks)
{
    // With an 8-byte image and no references the file has 24 bytes: the image, then marker, count,
    // image size and tag at 4 bytes each. That is the 24 named in the message for entry 7.
    std::string image(8, '\0');
    Write("map.map", Link_File(image, {}, 0x44010001));
    Write("v2.map", Link_File(image, {}, 0x44010002));
    Write("nolink.map", Link_File(image, {}, 0x44000001));
    Write("link3.map", Link_File(image, {}, 0x44030001));
    Write("raw.dat", "just bytes, no trailer");
    Write("wall.tex", std::string(65536, '\1'));
    // A link file is a whole file: its trailer is read from the file's end.
    const std::string length = std::to_string(Link_File(image, {}, 0x44010001).size());
    Write_Table("1 : map.map 0 -1\n2 : v2.map 0 -1\n3 : nolink.map 0 -1\n4 : link3.map 0 -1\n"
                "5 : raw.dat 0 -1\n6 : map.map 4 -1\n7 : map.map 0 1000\n8 : wall.tex 0 -1\n"
                "9 : map.map 0 8\n10 : map.map 0 " +
                length + "\n");
    Resource_Init_Table("sample.res", 1);
    struct Case
    {
        Resource r;
        udword tag;
        const char* type;
        const char* msg;
    } cases[] = {
        {1, RES_TYPE_PART, "Part",
         "Resource_Load(1 : map.map); expected type Part (0x42), found type 0x44\n"},
        {2, RES_TYPE_MAP, "Map", "Resource_Load(2 : v2.map); expected Map version 1, found 2\n"},
        {3, RES_TYPE_MAP, "Map",
         "Resource_Load(3 : nolink.map) : File is typed but has no link block\n"},
        {4, RES_TYPE_MAP, "Map", "Resource_Load(4 : link3.map) : Incorrect link version 0x3\n"},
        {1, RES_UNTYPED, "Untyped",
         "Resource_Load(1 : map.map) : expected null type, found type 0x44\n"},
        {5, RES_TYPE_MAP, "Map",
         "Resource_Load(5 : raw.dat); expected type Map (0x44), found type 0x0\n"},
        {6, RES_TYPE_MAP, "Map",
         "Resource_Load(6 : map.map) : a link file is a whole file: offset 4, not 0\n"},
        {7, RES_TYPE_MAP, "Map",
         "Resource_Load(7 : map.map) : a link file is a whole file: size 1000, not -1 or 24\n"},
        {8, RES_TYPE_MAP, "Map",
         "Resource_Load(8 : wall.tex); expected type Map (0x44), found a texture page\n"},
    };
    // Checking ahead says what loading would; a texture loads whatever the tag, so only the
    // check refuses it.
    for (const Case& c : cases)
    {
        // The check must give the same stop that loading gives, and it comes first, while nothing
        // has been loaded yet.
        EXPECT_EQ(Fatal_Text([&] { Resource_Check_Type(c.r, c.tag, c.type); }),
                  Engine_Error_Text(c.msg));
        if (c.r != 8)
        {
            EXPECT_EQ(Fatal_Text([&] { Resource_Load(c.r, c.tag, c.type); }),
                      Engine_Error_Text(c.msg));
        }
    }
    // The image's size or the file's, as a table may give either, is the whole file.
    for (Resource r : {9, 10})
    {
        // Entry 9 gives the image's 8 bytes as its size and entry 10 the file's 24; any other size
        // is refused.
        Resource_Check_Type(r, RES_TYPE_MAP, "Map");
        EXPECT_NE(Resource_Load(r, RES_TYPE_MAP, "Map"), nullptr) << r;
    }
    EXPECT_NE(Resource_Load(1, RES_TYPE_MAP, "Map"), nullptr);
    // The table said -1 and the file has 24 bytes, but the marker, references and trailer do not
    // count once it is loaded.
    EXPECT_EQ(g_resData[1].size, 8) << "a typed file's size is its image";
}

// Follows a budget of 100 bytes through loads of 40. Two loads leave 20, so each later one must
// first free a resource: the one used longest ago that is neither locked nor already marked to go
// sooner.
TEST_F(Resources, BudgetFreesOldestUnlockedFirst)
{
    std::string table;
    for (int i = 1; i <= 6; i++)
    {
        // Files 1 to 5 have 40 bytes; file 6 has 200 and can never fit the budget.
        Write("r" + std::to_string(i) + ".dat", std::string(i == 6 ? 200 : 40, 'a' + i));
        table += std::to_string(i) + " : r" + std::to_string(i) + ".dat 0 -1\n";
    }
    Write_Table(table);
    Resource_Init_Table("sample.res", 1);
    g_resFreeMem = 100; // the budget of this test

    auto loaded = [](Resource r) { return g_resPointers[r] != nullptr; };
    Resource_Get(1, 0, "Untyped");
    Resource_Get(2, 0, "Untyped");
    EXPECT_EQ(g_resFreeMem, 20) << "each load is charged";
    Resource_Lock(1);
    Resource_Get(3, 0, "Untyped"); // 1 is the oldest but locked: 2 goes
    EXPECT_TRUE(loaded(1));
    EXPECT_FALSE(loaded(2));
    EXPECT_TRUE(loaded(3));
    EXPECT_EQ(g_resFreeMem, 20);

    Resource_Get(4, 0, "Untyped"); // 3 goes
    EXPECT_FALSE(loaded(3));
    Resource_Unlock(1);
    // Resource 1 was loaded first, but its lock kept it out of the choice until now.
    Resource_Get(2, 0, "Untyped"); // now 1 is the oldest unlocked
    EXPECT_FALSE(loaded(1));
    EXPECT_TRUE(loaded(4));

    // A dumped resource goes first even when it is the newest.
    Resource_Get(4, 0, "Untyped");
    // Getting 4 again has just made it the newest, so by age alone 2 would go; the dump overrides
    // that.
    Resource_Dump(4);
    Resource_Get(5, 0, "Untyped");
    EXPECT_FALSE(loaded(4));
    EXPECT_TRUE(loaded(2));

    Resource_Free(2);
    EXPECT_EQ(g_resFreeMem, 60) << "a free refunds the budget";
    Resource_Lock(5);
    // 60 bytes are free and 200 are wanted, so 140 are missing. The only resource loaded is 5,
    // which is locked, so nothing can be freed.
    EXPECT_EQ(Fatal_Text([] { Resource_Get(6, 0, "Untyped"); }),
              Engine_Error_Text("Resource_Free_Memory : Needed 140 bytes, Freed 0\n"));

    Resource_Create_Table(8);
    // That includes the 40 bytes of resource 5, although it is still locked: 60 + 40.
    EXPECT_EQ(g_resFreeMem, 100) << "a new table gives back what the old one held";
}

// The fixture installs two pages for three textures, so the third load has to take a page from one
// of the others. Such pages are neither paid for from the heap budget nor freed to refill it.
TEST_F(Resources, TexturesUseDriverPagesAndEvictTheOldest)
{
    for (char c : std::string("abc"))
        Write(std::string(1, c) + ".tex", std::string(TEXTURE_PAGE_SIZE, c));
    Write_Table("1 : a.tex 0 -1\n2 : b.tex 0 -1\n3 : c.TEX 0 -1\n");
    Resource_Init_Table("sample.res", 0);
    dword budget = g_resFreeMem;

    ubyte* a = (ubyte*)Resource_Get(1, RES_TYPE_MAP, "Map"); // the tag does not matter
    ubyte* b = (ubyte*)Resource_Get(2, 0, "Untyped");
    EXPECT_EQ(a, FakeTextures::pages[1].data()) << "the driver's pages, not the heap";
    EXPECT_EQ(a[0], 'a');
    EXPECT_EQ(b[TEXTURE_PAGE_SIZE - 1], 'b');
    EXPECT_EQ(g_resFreeMem, budget) << "pages are not charged";
    // A loaded texture holds a lock of its own, taken without any Resource_Lock call. It is given
    // back when the page is taken away, as the check of resource 2 below shows.
    EXPECT_EQ(g_resData[1].lock, 1);

    // Asking for nothing must succeed even when nothing can be freed.
    Resource_Free_Memory(0);
    Resource_Dump(2); // a dumped texture still keeps its page from the budget
    EXPECT_EQ(Fatal_Text([] { Resource_Free_Memory(1); }),
              Engine_Error_Text("Resource_Free_Memory : Needed 1 bytes, Freed 0\n"));
    // The failed request must not have cost the dumped texture its page.
    EXPECT_TRUE(g_resPointers[2]);

    Resource_Get(1, 0, "Untyped");                    // 2 is now the oldest
    ubyte* c = (ubyte*)Resource_Get(3, 0, "Untyped"); // all pages used: 2 gives up its page
    EXPECT_EQ(c, b);
    EXPECT_EQ(c[0], 'c');
    EXPECT_EQ(g_resPointers[2], nullptr);
    EXPECT_EQ(g_resData[2].lock, 0);
    // Resource 3 was loaded after 1 was last used, so 1 gives up its page and b.tex now lies where
    // a.tex was.
    EXPECT_EQ(Resource_Get(2, 0, "Untyped"), a) << "1 is the oldest texture now";
    EXPECT_EQ(a[0], 'b');

    // The driver's pages start over: no texture keeps one of the old pages.
    Resource_Init_Table("", 0);
    EXPECT_EQ(g_resPointers[2], nullptr);
    EXPECT_EQ(g_resPointers[3], nullptr);
    EXPECT_EQ(((ubyte*)Resource_Get(1, 0, "Untyped"))[0], 'a');
    EXPECT_EQ(((ubyte*)Resource_Get(2, 0, "Untyped"))[0], 'b');
    // Fetched a second time on purpose: had both textures been given the same page, it would now
    // hold b's bytes.
    EXPECT_EQ(((ubyte*)Resource_Get(1, 0, "Untyped"))[0], 'a') << "each on a page of its own";

    // With no pages at all there is neither a free one to hand out nor a loaded texture to take
    // one from.
    FakeTextures::Install(0);
    Resource_Init_Table("", 0);
    Resource_Create_Table(8);
    Write_Table("1 : a.tex 0 -1\n");
    Resource_Init_Table("sample.res", 0);
    EXPECT_EQ(Fatal_Text([] { Resource_Get(1, 0, "Untyped"); }),
              Engine_Error_Text("Resource_Texture : Couldn't find page to free\n"));
}

// Resource_Add returns the existing number when the name is known in any letter case, while
// Add_Copy and Copy make a new entry every time. The named files are not on disk, so adding must
// not open them.
TEST_F(Resources, AddFindsByNameAddCopyAlwaysAppends)
{
    Write_Table("1 : maps\\level.map 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    EXPECT_EQ(Resource_Add("MAPS\\LEVEL.MAP"), 1);
    EXPECT_EQ(Resource_Add_Copy("maps\\level.map"), 2);
    EXPECT_EQ(Resource_Add("new.dat"), 3);
    EXPECT_EQ(Resource_Add("new.dat"), 3);
    // An added entry has no size yet; -1 has it measured when it is loaded.
    EXPECT_EQ(g_resData[3].size, -1);
    EXPECT_EQ(Resource_Find("maps\\level.map"), 1) << "a copy does not take over the name";
    EXPECT_EQ(Resource_Find("absent"), 0);
    Resource c = Resource_Copy(1);
    EXPECT_EQ(c, 4);
    EXPECT_STREQ(g_resData[c].filename, "maps\\level.map");

    // Entry 0 is reserved, so a table of 3 takes two names and the third stops.
    Resource_Create_Table(3);
    EXPECT_EQ(Resource_Add("a"), 1);
    EXPECT_EQ(Resource_Add("b"), 2);
    EXPECT_EQ(Fatal_Text([] { Resource_Add("c"); }),
              Engine_Error_Text("Resource_Add : reached maximum number of resources\n"));
    EXPECT_EQ(Fatal_Text([] { Resource_Copy(1); }),
              Engine_Error_Text("Resource_Copy : reached maximum number of resources\n"));
}

TEST_F(Resources, RootFromEnvironmentAndTable)
{
    Write("world/data/a.dat", "rooted");
    // ROOT is read when the services start, so it is set first and they are restarted.
    setenv("ROOT", "env\\", 1);
    Services_Shutdown();
    Services_Startup();
    EXPECT_STREQ(g_rootPath, "env\\");

    char buf[RES_PATH_SIZE];
    struct Case
    {
        const char* root;
        const char* in;
        const char* expanded;
    } cases[] = {
        {"c:\\world", "%ROOT%\\maps\\a.map", "c:\\world\\maps\\a.map"},
        {"c:\\world", "%root%x", "c:\\worldx"},
        {"c:\\world", "maps\\%root%", "maps\\%root%"},
        {"", "%root%\\a", "%root%\\a"},
    };
    // The mark is replaced only at the front of a path, in any letter case, and nothing is put in
    // between: %root%x becomes c:\worldx.
    for (const Case& c : cases)
    {
        strcpy(g_rootPath, c.root);
        Resource_Expand_Path(buf, c.in);
        EXPECT_STREQ(buf, c.expanded);
        // Paths that were not expanded, and cases without a root, have nothing to turn back.
        if (c.root[0] && strcmp(c.in, c.expanded) != 0)
        {
            Resource_Compact_Path(buf, c.expanded);
            // Skips the 6 characters of the mark, because compacting writes it in lower case even
            // where the input had %ROOT%.
            EXPECT_STREQ(buf, (std::string("%root%") + (c.in + 6)).c_str());
        }
    }
    strcpy(g_rootPath, "c:\\world");
    Resource_Compact_Path(buf, "C:\\WORLD\\b.dat");
    EXPECT_STREQ(buf, "%root%\\b.dat") << "the root matches in any letter case";

    // The starter and the root may share a line, and the colon needs no blanks around it.
    Write("sample.res", "sample.res root:world\n1 : %root%/data/a.dat 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    EXPECT_STREQ(g_rootPath, "world") << "the table's root replaces the environment's";
    Resource_Load(1, 0, "Untyped");
    // The bytes can come only from world/data/a.dat, so the root was applied when the file was
    // opened.
    EXPECT_EQ(Bytes(1), "rooted");
}

// A ROOT that does not fit the root path stops where it is read; one that just fits is kept.
TEST_F(Resources, OverlongRootStopsTheStart)
{
    Services_Shutdown();
    // RES_PATH_SIZE counts the terminating zero, so this many characters is one too many; with one
    // removed below, the root just fits.
    std::string root(RES_PATH_SIZE, 'r');
    setenv("ROOT", root.c_str(), 1);
    // The resource start-up is called directly, with the services down, so the stop must come from
    // reading ROOT itself. The message shows the first 60 characters.
    EXPECT_EQ(Fatal_Text([] { Resource_Startup(); }),
              Engine_Error_Text("Resource_Startup : ROOT longer than 143 characters : " +
                                root.substr(0, 60) + "\n"));
    root.pop_back();
    setenv("ROOT", root.c_str(), 1);
    // This also leaves the services running, as the fixture's clean-up expects to find them.
    Services_Startup();
    EXPECT_EQ(g_rootPath, root);
}

// The renames must be read before the table, whose names they replace. For a name listed twice the
// later pair wins, in any letter case, so old.dat leads to new.dat; first.dat does not exist and
// would fail to load.
TEST_F(Resources, RenameFileRedirectsEntries)
{
    Write("new.dat", "renamed");
    Write("sample.ren", "old.dat -> first.dat\n  OLD.DAT  ->  new.dat\n");
    // The call takes the table's name and reads the file beside it that ends in .ren.
    EXPECT_TRUE(Resource_Rename_Buffer("sample.res"));
    Write_Table("1 : old.dat 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    EXPECT_STREQ(g_resData[1].filename, "new.dat");
    EXPECT_EQ(Resource_Find("old.dat"), 1) << "found under the name the table gave";
    Resource_Load(1, 0, "Untyped");
    EXPECT_EQ(Bytes(1), "renamed");

    testing::internal::CaptureStdout();
    // A missing rename file is only a warning and a false result, but a pair without its arrow
    // stops.
    EXPECT_FALSE(Resource_Rename_Buffer("absent.res"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ** WARNING ** Failed to open resource rename buffer\n");
    Write("bad.ren", "a -> b\nc d\n");
    EXPECT_EQ(Fatal_Text([] { Resource_Rename_Buffer("bad.res"); }),
              Engine_Error_Text("Resource_Rename_Buffer : a pair of bad.ren does not parse\n"));
}

TEST_F(Resources, OpenedFileStandsAtTheOffset)
{
    Write("pack.dat", "0123456789");
    Write_Table("1 : pack.dat 3 2\n2 : gone.dat 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    FILE* fp = Resource_Open(1, "rb");
    // The entry starts at offset 3, so the first character read is the 3 and the caller need not
    // seek.
    EXPECT_EQ(fgetc(fp), '3');
    Dos_Close(fp);
    EXPECT_EQ(Fatal_Text([] { Resource_Open(2, "rb"); }),
              Engine_Error_Text("Resource_Open : failed to find gone.dat\n"
                                "sample.res lists it as resource 2\n"));
    EXPECT_EQ(Resource_Try_Open(2, "rb"), nullptr);
    // A number past the table's end gives null too, where Resource_Open's other callers would meet
    // a stop for a bad number.
    EXPECT_EQ(Resource_Try_Open(0x7fff, "rb"), nullptr);
}

// A file missing far from the file that names it: the stop says which one names it, and
// shows a name with odd bytes escaped.
TEST_F(Resources, AMissingFileSaysWhoNamesIt)
{
    std::string image(8, '\0');
    // The two references sit at offsets 0 and 4, one for each word of the 8-byte image. Neither
    // named file is written.
    Write("figure.skl",
          Link_File(image, {{"body_a_thagh.prt", {0}}, {"arm\x1b[2J.prt", {4}}}, 0x46010001));
    Write_Table("1 : figure.skl 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    // Loading the template enters the files it refers to into the table without opening them,
    // which is why the missing ones go unnoticed until they are opened.
    Resource_Load(1, RES_TYPE_TEMPLATE, "Template");
    Resource thigh = Resource_Find("body_a_thagh.prt"), arm = Resource_Find("arm\x1b[2J.prt");
    // Resource_Find returns 0 for an unknown name, so this shows that the load did add an entry
    // behind the table's own.
    ASSERT_GT(thigh, 1);
    EXPECT_EQ(Fatal_Text([&] { Resource_Open(thigh, "rb"); }),
              Engine_Error_Text("Resource_Open : failed to find body_a_thagh.prt\nresource 1 "
                                "(figure.skl) names it as resource " +
                                std::to_string(thigh) + "\n"));
    EXPECT_EQ(Fatal_Text([&] { Resource_Open(arm, "rb"); }),
              Engine_Error_Text("Resource_Open : failed to find arm\\x1B[2J.prt\nresource 1 "
                                "(figure.skl) names it as resource " +
                                std::to_string(arm) + "\n"));
    // One the program adds by name has no one else to name.
    Resource own = Resource_Add("own.wav");
    // It was not listed by a table or named by a loaded file, so the message ends after the first
    // line.
    EXPECT_EQ(Fatal_Text([&] { Resource_Open(own, "rb"); }),
              Engine_Error_Text("Resource_Open : failed to find own.wav\n"));
}

// A box entry is named by its extension only: a stop about its contents says where it lies.
TEST_F(Resources, ABoxEntrySaysWhereItLies)
{
    Write("sample.box", Box_File({{".mbn", "abcd"}, {".prt", "0123456789"}}));
    // The box is named directly, with no table beside it to compare dates with.
    Resource_Init_Table("sample.box", 1);
    ASSERT_TRUE(g_boxMode);
    // The data begins after the 4-byte directory offset: entry 1 takes bytes 4 to 7, so entry 2
    // starts at 8.
    EXPECT_STREQ(Resource_Where(2), "(entry 2 of sample.box: 10 bytes at offset 8)\n");
    EXPECT_STREQ(Resource_Where(1), "(entry 1 of sample.box: 4 bytes at offset 4)\n");
    EXPECT_STREQ(Resource_Where(9), "");
}

} // namespace
