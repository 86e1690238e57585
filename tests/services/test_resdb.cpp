/*
 * Checks how resource numbers inside a data image survive a change of resource table. While an
 * image is built, a link block records which 32-bit words hold resource numbers and the file name
 * each stands for. Saving writes the image, then the names with their offsets, then a trailer with
 * the image size and type tag. Loading looks the names up in the current table, appends unknown
 * ones, and writes the resulting numbers into the recorded words. The remaining tests read type,
 * size and names from such files and feed in damaged ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pc/dosfile.h"
#include "services/res_fixture.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

using LinkFiles = ResourceFixture;

// Copies the four bytes out, so the offset need not be aligned and the image can have any type.
udword Word_At(const void* image, udword offset)
{
    udword v;
    memcpy(&v, (const ubyte*)image + offset, 4);
    return v;
}

TEST_F(LinkFiles, LinksGatherPerFileInOrderIgnoringCase)
{
    ubyte* image = (ubyte*)Safe_Malloc(32);
    memset(image, 0xEE, 32);
    // The block is tied to the address range of the image, and ResDB_Link finds it from the
    // address of the word. It must therefore be started before the first link.
    ResDB_Start_Link(image, 32);
    EXPECT_TRUE(ResDB_Link(image + 8, "tex\\a.tex"));
    EXPECT_TRUE(ResDB_Link(image + 8, "tex\\a.tex")) << "the same word again";
    EXPECT_TRUE(ResDB_Link(image + 4, "b.dat"));
    EXPECT_TRUE(ResDB_Link(image + 0, "TEX\\A.TEX")) << "joins the element of another case";
    // Offset 28 is the last place where a four-byte number fits in 32 bytes; 29 would end at 33.
    EXPECT_TRUE(ResDB_Link(image + 28, "b.dat"));
    EXPECT_FALSE(ResDB_Link(image + 29, "b.dat")) << "the number would leave the image";
    EXPECT_FALSE(ResDB_Link(image + 32, "b.dat"));
    EXPECT_FALSE(ResDB_Link(image - 1, "b.dat"));

    // An address anywhere inside the image finds its block, here its last byte. The address just
    // past the end belongs to no block.
    LinkBlock* b = LinkBlock_Find(image + 31);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(LinkBlock_Find(image + 32), nullptr);
    ASSERT_EQ(b->numElements, 2);
    EXPECT_STREQ(b->elements->pathname, "tex\\a.tex");
    // Three links were made to this name, but linking offset 8 twice recorded it once, leaving 8
    // and 0. The element keeps the spelling it was first given.
    EXPECT_EQ(b->elements->numOffsets, 2);

    // Saving needs the exact start of the image, although a search accepts an inner address. The
    // refusal comes before the file is created.
    EXPECT_FALSE(ResDB_Save(image + 4, "x.map", 0)) << "no block starts there";
    EXPECT_FALSE(std::filesystem::exists("x.map"));
    EXPECT_TRUE(ResDB_Save(image, "x.map", 0x44050001));
    EXPECT_EQ(g_blocks, nullptr) << "saving retires the block";

    // Offsets are expected in the order they were linked, not sorted: 8 before 0. The last 8 bytes
    // are the size and tag, which are replaced because the block was built for an empty image.
    std::string want = std::string(32, '\xEE') +
                       Link_File("", {{"tex\\a.tex", {8, 0}}, {"b.dat", {4, 28}}}, 0).substr(0);
    // Link_File put an empty image's S and tag in its trailer: set the real ones.
    want.resize(want.size() - 8);
    want += Le(32) + Le(0x44010001);
    EXPECT_EQ(Read("x.map"), want) << "the saved tag carries link version 1";

    // The image memory is still the caller's after a save, so the same address can start a new
    // block. With size 0 no byte lies inside the image, yet the save must still find the block by
    // its start.
    ResDB_Start_Link(image, 0);
    EXPECT_TRUE(ResDB_Save(image, "empty.map", RES_TYPE_MAP));
    EXPECT_EQ(g_blocks, nullptr) << "an empty image's block is retired too";
    EXPECT_EQ(Read("empty.map"), Link_File("", {}, 0x44010001));
    Safe_Free(image);
}

TEST_F(LinkFiles, LinkResourceUsesTheCompactName)
{
    Write_Table("1 : %root%\\m.map 0 -1\n2 : c:\\world\\x.dat 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    // With this root, "c:\world\x.dat" matches regardless of case and is linked as "%root%\x.dat".
    // A saved image then names its files relative to the root and not to one disk location.
    strcpy(g_rootPath, "C:\\World");
    ubyte image[16] = {};
    ResDB_Start_Link(image, 16);
    EXPECT_TRUE(ResDB_Link_Resource(image, 2));
    EXPECT_TRUE(ResDB_Link_Resource(image + 4, 1));
    // The table has numbers 1 and 2, so 0, a negative number and 3 name no resource and are
    // refused.
    for (Resource r : {0, -1, 3})
        EXPECT_FALSE(ResDB_Link_Resource(image + 8, r));
    LinkBlock* b = LinkBlock_Find(image);
    ASSERT_EQ(b->numElements, 2);
    EXPECT_STREQ(b->elements->pathname, "%root%\\x.dat");
    EXPECT_STREQ(b->elements->next->pathname, "%root%\\m.map");
    // Unlike saving, retiring accepts an address inside the image.
    ResDB_Retire(image + 3);
    EXPECT_EQ(g_blocks, nullptr);
}

TEST_F(LinkFiles, LoadPatchesNumbersOfThisTable)
{
    // Written by a program whose table numbered things differently: the words hold junk.
    std::string image = Le(0xAAAAAAAA) + Le(0xBBBBBBBB) + Le(0xCCCCCCCC) + Le(0xDDDDDDDD);
    Write("level.map",
          Link_File(image, {{"TEX\\WALL.TEX", {0, 12}}, {"sounds\\new.raw", {8}}}, 0x44010001));
    Write_Table("1 : level.map 0 -1\n2 : tex\\wall.tex 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    void* data = Resource_Load(1, RES_TYPE_MAP, "Map");
    // Slot 0 is counted too: two table lines plus the appended name give 4, and the new resource
    // gets number 3. Its size of -1 is the same value that entries not yet loaded have in the
    // table text.
    EXPECT_EQ(g_numResources, 4) << "the missing name is appended";
    EXPECT_STREQ(g_resData[3].filename, "sounds\\new.raw");
    EXPECT_EQ(g_resData[3].size, -1);
    EXPECT_EQ(Word_At(data, 0), 2u);
    EXPECT_EQ(Word_At(data, 4), 0xBBBBBBBBu) << "words without a link stay";
    EXPECT_EQ(Word_At(data, 8), 3u);
    EXPECT_EQ(Word_At(data, 12), 2u);
    // The recorded size is the 16 bytes of the image, without the link block and trailer behind
    // it.
    EXPECT_EQ(g_resData[1].size, 16);
}

TEST_F(LinkFiles, SavedFileLoadsBack)
{
    Write_Table("1 : a.dat 0 -1\n2 : b.dat 0 -1\n");
    Resource_Init_Table("sample.res", 1);
    dword* image = (dword*)Safe_Malloc(12);
    // Words 0 and 2 are resource numbers and 77 is plain data. Only the two that are linked below
    // may change when the file is loaded under another table.
    image[0] = 2;
    image[1] = 77;
    image[2] = 1;
    ResDB_Start_Link(image, 12);
    ResDB_Link_Resource(&image[0], 2);
    ResDB_Link_Resource(&image[2], 1);
    ASSERT_TRUE(ResDB_Save(image, "c.map", RES_TYPE_TEMPLATE));
    Safe_Free(image);

    // The new table gives b.dat number 1 and c.map number 2, so a.dat is appended as 3. The words
    // 2, 77, 1 must come back as 1, 77, 3.
    Resource_Create_Table(16);
    Resource_Add("b.dat"); // 1
    Resource c = Resource_Add("c.map");
    dword* back = (dword*)Resource_Load(c, RES_TYPE_TEMPLATE, "Template");
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 77);
    EXPECT_EQ(back[2], 3) << "a.dat is new to this table";

    FILE* fp = ResDB_Open_Link("c.map");
    ASSERT_NE(fp, nullptr);
    char name[LINK_NAME_SIZE];
    // ResDB_Open_Link leaves the file placed at the first name, and each call moves on to the next
    // until it returns false. The names come in link order, and the caller closes the file.
    ASSERT_TRUE(ResDB_Next_Link(name, fp));
    EXPECT_STREQ(name, "b.dat");
    ASSERT_TRUE(ResDB_Next_Link(name, fp));
    EXPECT_STREQ(name, "a.dat");
    EXPECT_FALSE(ResDB_Next_Link(name, fp));
    Dos_Close(fp);
}

TEST_F(LinkFiles, TypeAndSizeOfRawAndTypedFiles)
{
    struct Case
    {
        std::string bytes;
        udword type;
        dword size;
    } cases[] = {
        {Link_File("12345678", {{"a", {0}}}, 0x46010001), 0x46010001, 8},
        {Link_File("", {}, 0x46010001), 0x46010001, 0},
        {"raw bytes that happen to be long enough", 0, 39},
        {"short", 0, 5},
        // The word at end - 8 points at a marker-less place, or past the file.
        {Le(0) + Le(0x07041972) + Le(9) + Le(0x44010001), 0, 16},
        {std::string(8, 'x') + Le(1000) + Le(0x44010001), 0, 16},
    };
    for (const Case& c : cases)
    {
        Write("f.bin", c.bytes);
        FILE* fp = Dos_Open("f.bin", "rb");
        // Starting from an odd position shows that reading the trailer moves the file pointer back
        // afterwards.
        fseek(fp, 3, SEEK_SET);
        EXPECT_EQ(ResDB_File_Type(fp), c.type);
        EXPECT_EQ(ftell(fp), 3) << "the position is kept";
        EXPECT_EQ(ResDB_File_Size(fp), c.size);
        Dos_Close(fp);
    }
}

TEST_F(LinkFiles, DamagedLinkBlocksStop)
{
    std::string image = Le(0) + Le(0);
    // Builds a correct trailer for the image, so each case is damaged only in the link block
    // before it.
    auto tail = [](const std::string& img) { return Le((udword)img.size()) + Le(0x44010001); };
    std::string name145(145, 'n');
    // The length byte of a name counts its terminator, so 4 with "abcd" ends on a letter. A length
    // of 9 with 8 letters would reach into the trailer. The offset count 0x40000001 times 4 is 4
    // in 32 bits, exactly the bytes present, so the check must not wrap. Offset 5 needs bytes up
    // to 9 of an 8-byte image, and 0xFFFFFFFE + 4 would wrap to 2.
    struct Case
    {
        std::string bytes;
        const char* msg;
    } cases[] = {
        {image + Le(0x12345678) + Le(0) + tail(image), "Link error : bad link file\n"},
        {image + Le(0x07041972) + Le(1) + tail(image),
         "ResDB_Load(f.map) : link block runs past its end\n"},
        {image + Le(0x07041972) + Le(1) + "\x04" + "abcd" + Le(0) + tail(image),
         "ResDB_Load(f.map) : element name without its terminator\n"},
        {image + Le(0x07041972) + Le(1) + "\x00" + Le(0) + tail(image),
         "ResDB_Load(f.map) : element name without its terminator\n"},
        {image + Le(0x07041972) + Le(1) + "\x91" + name145 + Le(0) + tail(image),
         "ResDB_Load(f.map) : element name longer than 143 characters\n"},
        {image + Le(0x07041972) + Le(1) + "\x09" + "abcdefgh" + tail(image),
         "ResDB_Load(f.map) : link block runs past its end\n"},
        {image + Le(0x07041972) + Le(1) + "\x02" + "a" + '\0' + Le(0x40000001) + Le(0) +
             tail(image),
         "ResDB_Load(f.map) : link block runs past its end\n"},
        {image + Le(0x07041972) + Le(1) + "\x02" + "a" + '\0' + Le(1) + Le(5) + tail(image),
         "ResDB_Load(f.map) : reference offset 0x5 outside the image\n"},
        {image + Le(0x07041972) + Le(1) + "\x02" + "a" + '\0' + Le(1) + Le(0xFFFFFFFE) +
             tail(image),
         "ResDB_Load(f.map) : reference offset 0xfffffffe outside the image\n"},
    };
    for (const Case& c : cases)
    {
        // A new table for each case keeps names added by one load from reaching the next.
        Resource_Create_Table(16);
        Write("f.map", c.bytes);
        FILE* fp = Dos_Open("f.map", "rb");
        EXPECT_EQ(Fatal_Text([fp] { ResDB_Load(fp, "f.map"); }), Engine_Error_Text(c.msg)) << c.msg;
        EXPECT_EQ(Dos_Open_Count(), 0) << "the stop closes the file";
    }
    // The marker stands in the image, but not where the trailer says.
    Resource_Create_Table(16);
    // The marker is at offset 0, but the trailer gives an image size of 4, where a zero word
    // stands. The loader must look only at the place given and not search for the marker.
    Write("f.map", Le(0x07041972) + Le(0) + Le(4) + Le(0x44010001));
    FILE* fp = Dos_Open("f.map", "rb");
    EXPECT_EQ(Fatal_Text([fp] { ResDB_Load(fp); }),
              Engine_Error_Text("Link error : bad link file\n"));
}

TEST_F(LinkFiles, OnlyLinkVersionOneOpensForNames)
{
    Write("v1.map", Link_File("abcd", {{"x", {0}}}, 0x44010001));
    Write("v2.map", Link_File("abcd", {{"x", {0}}}, 0x44020001));
    Write("raw.dat", "abcdefghijklmnopqrstuvwxyz");
    FILE* fp = ResDB_Open_Link("v1.map");
    ASSERT_NE(fp, nullptr);
    Dos_Close(fp);
    EXPECT_EQ(ResDB_Open_Link("v2.map"), nullptr);
    EXPECT_EQ(ResDB_Open_Link("raw.dat"), nullptr);
    // An absent file gives null here, where Path_Load_File would stop. The open count then shows
    // that the files turned down were closed again.
    EXPECT_EQ(ResDB_Open_Link("absent.map"), nullptr);
    EXPECT_EQ(Dos_Open_Count(), 0);
}

} // namespace
