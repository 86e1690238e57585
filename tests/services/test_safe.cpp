/*
 * Checks the allocation wrappers, the fatal stops and the small text-file writers. A stop is run
 * inside Fatal_Text, which installs a throwing abort hook, captures standard output and returns
 * the printed text for an exact comparison. The stop test also hangs its own callbacks on global
 * hooks and must take them off again. The file tests run in the SafeFiles fixture and read back
 * what was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/pc/bios.h"
#include "platform/pc/dosfile.h"
#include "services/safe.h"
#include "temp_cwd.h"

namespace {

// Engine_Error_Text adds this rule itself, so only the other two banners append it.
const std::string CLOSING = "---------------------------------------------------------\n";

TEST(Safe, MallocBeyondTheHeapStopsWithItsSize)
{
    // The size asked, never the negative number its top bit would make of it.
    EXPECT_EQ(Fatal_Text([] { Safe_Malloc(0xFFFFFFF0u); }),
              Engine_Error_Text("Malloc failed [size 4294967280]\n"));
    // The top bit is set here too: as a signed 32-bit number this size would print as -1879048192.
    EXPECT_EQ(Fatal_Text([] { Safe_Malloc(0x90000000u); }),
              Engine_Error_Text("Malloc failed [size 2415919104]\n"));
}

TEST(Safe, MallocFailureShowsSizeAndCallersMessageBetweenBlankLines)
{
    EXPECT_EQ(Fatal_Text([] { Safe_Msg_Malloc(0xF0000000u, "Stack_Make(%s) : data area\n", "p"); }),
              "\n----------------- Malloc failure ------------------------\n"
              "\nAttempting to malloc 4026531840 bytes\n\n"
              "Stack_Make(p) : data area\n" +
                  CLOSING);
}

TEST(Safe, SuccessfulAllocationsComeBackUsable)
{
    // Size 0 must also give a non-null pointer, although the fill loop then writes nothing.
    for (udword size : {0u, 1u, 144u, 100000u})
    {
        char* p = (char*)Safe_Msg_Malloc(size, "never shown\n");
        ASSERT_NE(p, nullptr) << size;
        for (udword i = 0; i < size; i++)
            p[i] = (char)i;
        Safe_Free(p);
    }
    // Freeing null must simply return.
    Safe_Free(nullptr);
}

TEST(Safe, BannersOfEngineAndApplicationErrors)
{
    EXPECT_EQ(Fatal_Text([] { Safe_Abort("Stack_Pop(%s) : Empty stack\n", "groupStack"); }),
              Engine_Error_Text("Stack_Pop(groupStack) : Empty stack\n"));
    EXPECT_EQ(Fatal_Text([] { Safe_User_Abort("Bad level %d\n", 7); }),
              "\n----------------- Application error ---------------------\n"
              "Bad level 7\n" +
                  CLOSING);
    EXPECT_EQ(Fatal_Text([] { Safe_Crash(2); }),
              Engine_Error_Text("CRASH !!! Floating-point error\n"));
    EXPECT_EQ(Fatal_Text([] { Safe_Crash(11); }),
              Engine_Error_Text("CRASH !!! Illegal memory reference\n"));
}

TEST(Safe, MessageIsCutTo143CharactersAndValuesArePrintedAsThey)
{
    // The 200 characters and the newline are cut to 143, so the newline is lost and the closing
    // rule follows the last x on the same line.
    std::string longText(200, 'x');
    EXPECT_EQ(Fatal_Text([&] { Safe_Abort("%s\n", longText.c_str()); }),
              Engine_Error_Text(std::string(143, 'x')));
    // A "%" brought in by a value must not be read as a format a second time.
    EXPECT_EQ(Fatal_Text([] { Safe_Abort("Failed to open %s\n", "100%d%s.res"); }),
              Engine_Error_Text("Failed to open 100%d%s.res\n"));
}

// At namespace scope, so the hook lambdas below can use them without a capture.
dword g_videoSet = 0;
int g_devicesDown = 0;

TEST(Safe, StopReturnsToTextModeShutsDevicesAndClosesFiles)
{
    g_safeVideoSet = [] { return g_videoSet; };
    g_safeDevicesShutdown = [] { g_devicesDown++; };
    FILE* f = Dos_Open("safe_open.tmp", "wb");
    ASSERT_NE(f, nullptr);

    struct Case
    {
        dword videoSet;
        // With video set, the stop sets mode 3 once; with 0 it must not set it at all.
        int textModeSets;
    } cases[] = {{1, 1}, {0, 0}};
    for (const Case& c : cases)
    {
        g_videoSet = c.videoSet;
        g_devicesDown = 0;
        // Clears the earlier case's mode sets, so the count below belongs to this stop alone.
        Bios_Reset_Record();
        Fatal_Text([] { Safe_Abort("stop\n"); });
        EXPECT_EQ(Bios_Mode_Set_Count(3), c.textModeSets) << c.videoSet;
        EXPECT_EQ(g_devicesDown, 1) << "devices shut down even before any mode was set";
    }
    // The test never closes f itself, so a count of 0 shows that a stop did.
    EXPECT_EQ(Dos_Open_Count(), 0) << "the stop closes the open files";
    // The hooks are global: left in place, they would still run in the stops of later tests.
    g_safeVideoSet = nullptr;
    g_safeDevicesShutdown = nullptr;
    remove("safe_open.tmp");
}

class SafeFiles : public TempCwd
{
};

TEST_F(SafeFiles, DebugAndFprintKeepOnlyTheLastText)
{
    Debug("first %d\n", 1);
    Debug("second %s\n", "call");
    // Each call replaces the file's contents, so nothing of the first text remains.
    EXPECT_EQ(Read("out.bug"), "second call\n");
    Fprint("other.txt", "a%c", 'b');
    Fprint("other.txt", "%d", 42);
    EXPECT_EQ(Read("other.txt"), "42");
    Fprint("no/such/dir/x.txt", "ignored"); // cannot be opened: nothing happens
}

// The names are DOS names: backslashes separate folders and letter case does not matter.
TEST_F(SafeFiles, DebugAndFprintTakeDosNames)
{
    Write("Sub/log.txt", "old");
    Fprint("SUB\\LOG.TXT", "new %d", 1);
    EXPECT_EQ(Read("Sub/log.txt"), "new 1");
    Write("OUT.BUG", "old");
    Debug("debug %d", 2);
    EXPECT_EQ(Read("OUT.BUG"), "debug 2");
    // A backslash is an ordinary character in a Linux file name, so an untranslated name would
    // have made a second file here.
    EXPECT_FALSE(std::filesystem::exists("SUB\\LOG.TXT"));
    EXPECT_FALSE(std::filesystem::exists("out.bug"));
    EXPECT_EQ(Dos_Open_Count(), 0);
}

} // namespace
