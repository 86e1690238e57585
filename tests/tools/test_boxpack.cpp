/*
 * Checks that resources packed into a box load with the same bytes as from the text table, and
 * that the packer's command line refuses what it cannot pack. The first fixture drives the
 * engine's services in process: it loads from a table, saves a box, restarts the services so that
 * nothing loaded before can answer, and loads again. The second calls the packer's main function
 * with arguments of its own and reads back exit status, stdout and stderr. Both work on small
 * files written by the tests, so the expected sizes and numbers can be read off the text here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "drivers/native/texture.h"
#include "pack.h"
#include "services/res_fixture.h"
#include "services/resource.h"

namespace {

class BoxPack : public ResourceFixture
{
  protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        Native_Texture_Startup();
    }
    // Shuts down in the reverse order of SetUp, the texture driver before the services under it.
    void TearDown() override
    {
        Native_Texture_Shutdown();
        ResourceFixture::TearDown();
    }

    struct Item
    {
        Resource r;
        udword tag;
        const char* type;
    };
    // Number 7 is left out on purpose: the table below skips it, and the test checks the gap by
    // itself. The tag and type name go to Resource_Get unchanged, so they must agree with the type
    // word that each link file below is written with.
    static constexpr Item items[] = {
        {1, 0, "Untyped"},          {2, RES_TYPE_MAP, "Map"},   {3, 0, "Untyped"},
        {4, 0, "Untyped"},          {5, RES_TYPE_PART, "Part"}, {6, 0, "Untyped"},
        {8, RES_TYPE_ANIM, "Anim"}, {9, 0, "Untyped"},
    };

    // Every resource as loaded, textures as their page.
    static std::map<Resource, std::string> Load_All()
    {
        std::map<Resource, std::string> out;
        for (const Item& it : items)
        {
            // The resource is fetched before its size is read. Entry 4 has size -1 in the table,
            // yet the test expects exactly its 18 bytes, so g_resData must hold the real size by
            // then.
            const char* p = (const char*)Resource_Get(it.r, it.tag, it.type);
            // Wrapping the literal in std::string makes this a comparison of characters, not of
            // two pointers. Textures take the page size because what is compared is their page in
            // memory.
            size_t n = Resource_Ext(it.r) == std::string(".tex") ? TEXTURE_PAGE_SIZE
                                                                 : (size_t)g_resData[it.r].size;
            out[it.r] = std::string(p, n);
        }
        return out;
    }
};

TEST_F(BoxPack, BoxLoadsTheSameBytesAsTheTable)
{
    std::string page(TEXTURE_PAGE_SIZE, '\0');
    // The shifted term keeps the rows of 256 bytes apart: 256 * 13 is 0 in a byte, so without it
    // byte 256 would equal byte 0 and a page with its rows mixed up could still compare equal.
    // With it, byte 256 is 1.
    for (size_t i = 0; i < page.size(); i++)
        page[i] = (char)(i * 13 + (i >> 8));
    Write("tex/wall.tex", page);
    // Two resources share this file: entry 3 takes the 6 bytes of HEADER, and entry 4 starts at
    // offset 6 and runs to the end of the file, as size -1 asks.
    Write("pack.dat", "HEADERpayload to the end");
    Write("snd.raw", std::string(300, 's'));
    // The image is 16 bytes with link slots at 0, 8 and 12. Slot 0 names the texture in capitals
    // while the table has it in small letters; the check for Le(1) below shows that the name still
    // finds entry 1.
    Write("level.map", Link_File(std::string(16, '\x55'),
                                 {{"TEX\\WALL.TEX", {0}}, {"pack.dat", {8, 12}}}, 0x44010001));
    Write("model.prt", Link_File("abcdefgh", {{"level.map", {4}}}, 0x42010001));
    Write("walk.ani", Link_File(std::string(40, 'w'), {{"%root%\\snd.raw", {36}}}, 0x48010004));
    // Cut to four characters this extension would read .tex, and the text would then be taken for
    // a texture page. It must come back from the box as plain bytes.
    Write("notes.text", "an extension too long for the box, not a texture");
    Write_Table("1 : tex\\wall.tex 0 -1\n2 : level.map 0 -1\n3 : pack.dat 0 6\n"
                "4 : pack.dat 6 -1\n5 : model.prt 0 -1\n6 : %root%\\snd.raw 0 -1\n"
                "8 : walk.ani 0 -1\n9 : notes.text 0 -1\n");
    Age_File("sample.res", -100);

    Resource_Init_Table("sample.res", 0);
    EXPECT_EQ(g_numPages, 2) << "one texture: one page and the aligned spare";
    std::map<Resource, std::string> fromTable = Load_All();
    EXPECT_EQ(fromTable[4], "payload to the end");
    EXPECT_EQ(fromTable[2].substr(0, 4), Le(1));
    dword numbers = g_numResources;

    // The box is saved from a table read again from its text, not from the one whose resources
    // were loaded above.
    Resource_Create_Table(64);
    Resource_Init_Text("sample.res");
    ASSERT_TRUE(Resource_Save_Box("sample.box"));

    // The restart drops the resources loaded from the table. The same Resource_Init_Table call
    // then finds the box beside the table, which the captured message and g_boxMode confirm before
    // any bytes are compared.
    Services_Shutdown();
    Services_Startup();
    testing::internal::CaptureStdout();
    Resource_Init_Table("sample.res", 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Using .box file : sample.box"),
              std::string::npos);
    ASSERT_EQ(g_boxMode, 1);
    EXPECT_EQ(g_numResources, numbers);
    EXPECT_EQ(g_resData[7].filename, nullptr) << "a gap stays a gap";
    // A box entry keeps just the extension in place of the file name. That is enough for Load_All,
    // which picks the texture case by extension.
    EXPECT_STREQ(g_resData[8].filename, ".ani");
    EXPECT_EQ(g_numPages, 2);
    std::map<Resource, std::string> fromBox = Load_All();
    for (const Item& it : items)
        EXPECT_TRUE(fromBox[it.r] == fromTable[it.r]) << "resource " << it.r;
    EXPECT_EQ(g_resData[2].size, 16) << "the box holds the image without its link block";
    EXPECT_EQ(Resource_Find_Size(2), 16);

    // Asked to, a delivered box loads everything at once.
    Services_Shutdown();
    Services_Startup();
    // Set after the services start and cleared again below, since the global would outlast this
    // test. No Resource_Get is called here, so a pointer that is not null shows that the table's
    // start loaded the resource.
    g_resourceLoadAll = 1;
    testing::internal::CaptureStdout();
    Resource_Init_Table("sample.res", 0);
    testing::internal::GetCapturedStdout();
    g_resourceLoadAll = 0;
    for (const Item& it : items)
        EXPECT_NE(g_resPointers[it.r], nullptr) << "resource " << it.r;
}

} // namespace

namespace {

// The box packer as a user runs it, from the folder above the table's.
class BoxPackTool : public TempCwd
{
  protected:
    struct Run
    {
        int status;
        std::string out, err;
    };
    // Takes the arguments by value because argv points into these strings. The program name is
    // inserted before the first pointer is taken, as an insertion afterwards would move the
    // strings and leave the pointers dangling.
    static Run Pack(std::vector<std::string> args)
    {
        args.insert(args.begin(), "boxpack");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = Boxpack_Main((int)argv.size(), argv.data());
        std::string out = testing::internal::GetCapturedStdout();
        return {status, out, testing::internal::GetCapturedStderr()};
    }
    static bool Exists(const char* path) { return std::filesystem::exists(path); }
};

TEST_F(BoxPackTool, CommandLine)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* says; // in stdout for status 0, in stderr otherwise
    };
    // Status 2 stands for a faulty command line, with the usage after the message, and status 1
    // for a well-formed one whose table cannot be found.
    const Case cases[] = {
        {{"-h"}, 0, "usage: boxpack [-partial] table.res [out.box]"},
        {{}, 2, "boxpack: no table given; name one\nusage:"},
        {{"-x", "data/sample.res"}, 2, "boxpack: unknown option -x\nusage:"},
        {{"a.res", "b.box", "c.box"}, 2, "boxpack: one name too many: c.box\nusage:"},
        {{"nothere.res"}, 1, "boxpack: no table "},
    };
    for (const Case& c : cases)
    {
        Run run = Pack(c.args);
        EXPECT_EQ(run.status, c.status) << c.says;
        EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.says), std::string::npos)
            << run.out << run.err;
    }
}

// Names in the table resolve from the table's folder, as for the engine running there; what
// cannot be packed is listed and nothing is written, unless asked to pack what there is.
TEST_F(BoxPackTool, MissingFilesAreListedAndNothingIsWritten)
{
    Write("data/a.dat", "hello!");
    Write("data/sub/b.raw", "bbbb");
    Write("data/model.prt", Link_File("abcd", {{"%root%\\gone.tex", {0}}}, 0x42010001));
    std::filesystem::create_directories("data/maps");
    // Entries 1 and 2 can be packed and the other four cannot. Entry 5 asks for 100 bytes from
    // offset 2, so the file would need 102 and has 6. Entry 6 exists, but the texture that it
    // links to does not.
    Write("data/sample.res", "sample.res\nroot : .\n1 : a.dat 0 -1\n2 : %root%\\sub\\b.raw 0 -1\n"
                             "3 : %root%\\gone.raw 0 -1\n4 : maps 0 -1\n5 : a.dat 2 100\n"
                             "6 : model.prt 0 -1\n");
    Run run = Pack({"data/sample.res"});
    EXPECT_EQ(run.status, 1);
    for (const char* line :
         {"4 of the 6 resources", "  3 : %root%\\gone.raw (.\\gone.raw is missing)\n",
          "  4 : maps (maps is a directory)\n", "  5 : a.dat (a.dat holds 6 bytes, not 102)\n",
          "  6 : model.prt (it refers to %root%\\gone.tex, and .\\gone.tex is missing)\n",
          "boxpack: nothing written; -partial packs what there is\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << " in\n" << run.err;
    EXPECT_FALSE(Exists("data/sample.box"));
    EXPECT_FALSE(Exists("data/sample.box.tmp"));

    // The output name resolves from the folder that the tool was called in, not from the table's
    // folder as the names inside the table do. The message therefore gives the path under the
    // test's current folder.
    run = Pack({"-partial", "data/sample.res", "out.box"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 of 6 resources packed into " +
                           (std::filesystem::current_path() / "out.box").string() +
                           ", 4 left empty:\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(Exists("out.box.tmp"));
    Services_Startup();
    ASSERT_TRUE(Resource_Init_Box("out.box"));
    EXPECT_EQ(std::string((const char*)Resource_Get(2, 0, "Untyped"), 4), "bbbb");
    // Entries that could not be packed keep their numbers and stay empty, so entry 2 is still
    // found as number 2.
    EXPECT_EQ(g_resData[3].filename, nullptr);
    EXPECT_EQ(g_resData[6].filename, nullptr);
    Services_Shutdown();
}

// A link file is one whole file: a part of it, a size other than its own or an offset beyond
// any file's end is refused, not packed as a resource of no bytes.
TEST_F(BoxPackTool, LinkFilesArePackedOnlyWhole)
{
    const std::string part = Link_File("abcd", {}, 0x42010001);
    Write("data/model.prt", part);
    Write("data/a.dat", "hello!");
    const std::string length = std::to_string(part.size());
    // Entries 4, 5 and 6 are accepted, which is why the count below is 3: size 4 is the image
    // alone, the computed length is the whole file with its links, and -1 runs to the end. The
    // length is taken from the built file so that the test does not depend on how large the link
    // block is.
    Write("data/sample.res", "sample.res\nroot : .\n1 : model.prt 2147483647 -1\n"
                             "2 : model.prt 0 1000\n3 : a.dat 7 -1\n4 : model.prt 0 4\n"
                             "5 : model.prt 0 " +
                                 length + "\n6 : model.prt 0 -1\n");
    Run run = Pack({"data/sample.res"});
    EXPECT_EQ(run.status, 1);
    for (const std::string& line :
         {std::string("3 of the 6 resources"),
          std::string("  1 : model.prt (model.prt is a link file, a whole file: offset "
                      "2147483647, not 0)\n"),
          "  2 : model.prt (model.prt is a link file, a whole file: size 1000, not -1 or " +
              length + ")\n",
          std::string("  3 : a.dat (a.dat holds 6 bytes: offset 7 lies beyond its end)\n")})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << " in\n" << run.err;
    EXPECT_FALSE(Exists("data/sample.box"));
}

// A file that is no table at all is said to be none in one line, status 1, without the
// engine's framed stop.
TEST_F(BoxPackTool, AFileThatIsNoTableIsSaidToBeNone)
{
    struct Case
    {
        const char* text;
        const char* says;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n", "is not a resource table: its first word is \"\\x89PNG\", not its "
                              "own name sample.res\n"},
        {"", "is not a resource table: it is empty, where its own name sample.res should come "
             "first\n"},
        {"sample.res\n1 : a.dat 0 -1\n",
         "is not a resource table: its name is not followed by a \"root : path\" line\n"},
        {"sample.res\nroot : .\n1 : a.dat 0 -1\n\n2 a.dat 0 -1\n",
         "is not a resource table: line 5 does not parse (an entry is NUMBER : FILE OFFSET "
         "SIZE)\n"},
        {"sample.res\nroot:.\n1:a.dat 0 -1\n2 : a.dat 0 99999999999\n",
         "is not a resource table: line 4 does not parse"},
        {"sample.res\nroot : .\n1 : a.dat -4 -1\n",
         "is not a resource table: line 3 gives a bad offset or size\n"},
    };
    for (const Case& c : cases)
    {
        Write("data/sample.res", c.text);
        Run run = Pack({"data/sample.res"});
        EXPECT_EQ(run.status, 1) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // An engine stop would print its frame on stdout, while the packer's own one-line refusal
        // goes to stderr.
        EXPECT_EQ(run.out.find("Engine error"), std::string::npos) << run.out;
        EXPECT_FALSE(Exists("data/sample.box"));
    }
}

} // namespace
