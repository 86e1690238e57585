/*
 * Checks how option formats are matched against a command line and against the text of a settings
 * file, and how wildcard and list holders then enumerate files. Command-line cases wrap their
 * words in a CommandLine, pass it to Args and look at the variables the format names; settings
 * cases write engine.set, load it and call Args_Get_Settings. The parsed options and the settings
 * text outlive those calls, so the fixture frees them after each test. The enumeration tests also
 * depend on the fresh directory, where nothing but the fixture's own files can match.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/mem32.h"
#include "services/args.h"
#include "temp_cwd.h"

namespace {

// A command line with the program name in front, kept alive for the enumeration calls.
struct CommandLine
{
    // The words own the characters and argv only points at them. A copied CommandLine would
    // therefore still point into the original's words, so it is passed on through argc() and
    // data() while it is alive.
    std::vector<std::string> words;
    std::vector<const char*> argv;
    explicit CommandLine(std::initializer_list<const char*> args)
    {
        // Args expects the program name first, as main gets it, so the words under test begin at
        // index 1.
        words.push_back("demo3d");
        for (const char* a : args)
            words.push_back(a);
        // The pointers are taken in a second loop, once words has stopped growing. A push_back
        // that moves the strings can also move their characters, and pointers taken earlier would
        // dangle.
        for (const std::string& w : words)
            argv.push_back(w.c_str());
    }
    int argc() const { return (int)argv.size(); }
    const char* const* data() const { return argv.data(); }
};

// Gives each test its own directory and leaves no options or settings text behind for the next
// one.
class ArgsTest : public TempCwd
{
  protected:
    void TearDown() override
    {
        Args_Free_Memory();
        TempCwd::TearDown();
    }
    // Writes and loads the text under one fixed relative name. A test may call it repeatedly: the
    // file is replaced each time and the new text is the one that is read.
    void Settings(const std::string& text)
    {
        Write("engine.set", text);
        Args_Load_Settings("engine.set");
    }
};

// A flag's name must not be followed by a letter: -rx leaves r at 0, while -r0 and -r=1 set it.
// Given -cglx and -cgl2 together, the first is passed over and the second still sets cgl to 1.
TEST_F(ArgsTest, FlagsMatchInAnyCaseWithEitherPrefixAndNoLetterAfterTheName)
{
    struct Case
    {
        std::initializer_list<const char*> args;
        dword r, p, cgl;
    } cases[] = {
        {{}, 0, 0, 0},
        {{"-R"}, 1, 0, 0},
        {{"/r"}, 1, 0, 0},
        {{"-rx"}, 0, 0, 0},
        {{"-r0"}, 1, 0, 0}, // any value text counts as present
        {{"-r=1", "-P", "/CGL"}, 1, 1, 1},
        {{"-cglx", "-cgl2"}, 0, 0, 1},
        {{"r", "p"}, 0, 0, 0}, // without a prefix they are unnamed arguments
    };
    for (const Case& c : cases)
    {
        CommandLine cl(c.args);
        char text[160] = "preset";
        // The value 7 is neither result, so a flag that was left untouched would fail whichever
        // way the case goes.
        dword r = 7, p = 7, cgl = 7; // an absent flag is always cleared
        // The leading %s is there to take words without a prefix, such as the plain "r" and "p" of
        // the last case, which must not count as flags.
        Args(cl.argc(), cl.data(), "%s -r%b -p%b -cgl%b", text, &r, &p, &cgl);
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        EXPECT_EQ(r, c.r) << line;
        EXPECT_EQ(p, c.p) << line;
        EXPECT_EQ(cgl, c.cgl) << line;
    }
}

// A value has to sit in the same argument as its name. With "-size" and "40" apart, size keeps its
// 99 and 40 goes to the unnamed option. A value without digits, as in -size=x, gives 0, which
// tells it from an option that was not matched. 4294967297 is 2^32 + 1, so 1 is left after
// wrapping.
TEST_F(ArgsTest, IntegerValueComesFromTheSameArgumentOnly)
{
    struct Case
    {
        std::initializer_list<const char*> args;
        dword size;
        const char* unnamed;
    } cases[] = {
        {{"-size", "40"}, 99, "40"},
        {{"-size=40"}, 40, ""},
        {{"-size40"}, 40, ""},
        {{"-SIZE = -12"}, -12, ""},
        {{"-size=x"}, 0, ""},
        {{"-size=+7z"}, 7, ""},
        {{"-size=4294967297"}, 1, ""}, // wraps at 32 bits
        {{"-sizes=5"}, 99, ""},
        {{"-siz=5"}, 99, ""},
        {{"file", "-size=1", "-size=2"}, 1, "file"}, // the first match wins
    };
    for (const Case& c : cases)
    {
        CommandLine cl(c.args);
        dword size = 99;
        // The text must not survive: where a case has no plain argument, the unnamed option
        // empties its holder.
        char unnamed[ARGS_TEXT_SIZE] = "keep";
        Args(cl.argc(), cl.data(), "-size%d %s", &size, unnamed);
        // The failure message shows the first argument, so each case in this table needs at least
        // one.
        EXPECT_EQ(size, c.size) << *c.args.begin();
        EXPECT_STREQ(unnamed, c.unnamed) << *c.args.begin();
    }
}

// Plain arguments go to the unnamed options in format order, whatever named options stand between
// them. The prefixed /x matches no option and is skipped rather than handed to the second %s.
TEST_F(ArgsTest, UnnamedOptionsTakePlainArgumentsInOrder)
{
    CommandLine cl({"-r", "first", "/x", "second", "third"});
    char a[ARGS_TEXT_SIZE] = "", b[ARGS_TEXT_SIZE] = "";
    dword n = 5, r = 0;
    Args(cl.argc(), cl.data(), "%s -r%b %s %d", a, &r, b, &n);
    EXPECT_STREQ(a, "first");
    EXPECT_STREQ(b, "second");
    EXPECT_EQ(n, 0) << "third read as an integer gives 0";
    EXPECT_EQ(r, 1);

    CommandLine few({"only"});
    // Both holders get a value first, because the two types differ when their argument is absent:
    // the text is emptied and the integer is left alone.
    strcpy(b, "preset");
    n = 5;
    Args(few.argc(), few.data(), "%s %s %d", a, b, &n);
    EXPECT_STREQ(a, "only");
    EXPECT_STREQ(b, "") << "an absent text without default empties its holder";
    EXPECT_EQ(n, 5) << "an absent integer without default keeps its value";
}

// A capital type letter makes the name match in exact case, and text after the type letter is the
// default. So -width=640 misses -Width%D320 and width becomes 320, while -DEPTH=16 still reaches
// -depth%d.
TEST_F(ArgsTest, CaseSensitiveOptionsAndDefaultTexts)
{
    struct Case
    {
        std::initializer_list<const char*> args;
        dword width, depth;
        float scale;
    } cases[] = {
        {{}, 320, 8, 1.5f},
        {{"-Width=640", "-depth=16", "-scale=0.25"}, 640, 16, 0.25f},
        {{"-width=640", "-DEPTH=16", "-SCALE=2e1"}, 320, 16, 20.0f}, // Width is exact case
    };
    for (const Case& c : cases)
    {
        CommandLine cl(c.args);
        // Width and scale have defaults in the format, so their starting values 1 and 3 never
        // remain. Depth has none and keeps its 8 when the option is absent.
        dword width = 1, depth = 8;
        float scale = 3;
        Args(cl.argc(), cl.data(), "-Width%D320 -depth%d -scale%f1.5", &width, &depth, &scale);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(depth, c.depth);
        EXPECT_FLOAT_EQ(scale, c.scale);
    }
    // Unknown type letters take their holder and leave it alone.
    CommandLine cl({"-q=3", "-n=4"});
    dword q = 11, n = 0;
    // If %z did not use up its pointer, the 4 meant for n would be stored in q.
    Args(cl.argc(), cl.data(), "-q%z -n%d", &q, &n);
    EXPECT_EQ(q, 11);
    EXPECT_EQ(n, 4);
}

// A quoted value runs from the opening quote to the closing one, or to the end of the argument if
// none follows. Blanks around the equals sign are dropped, and a bare -name empties the holder.
TEST_F(ArgsTest, StringValuesStopAtAQuoteAndAtTheTextSize)
{
    struct Case
    {
        const char* arg;
        std::string value;
    } cases[] = {
        {"-name=plain text", "plain text"},
        {"-name = \"quoted\" rest", "quoted"},
        {"-name\"open", "open"},
        {"-name", ""},
    };
    for (const Case& c : cases)
    {
        CommandLine cl({c.arg});
        char name[ARGS_TEXT_SIZE] = "x";
        Args(cl.argc(), cl.data(), "-name%s", name);
        EXPECT_EQ(name, c.value) << c.arg;
    }

    std::string longValue(600, 'v');
    // The long value goes through the settings because a command-line argument of that length
    // would stop the program. It comes back in capitals, as values of case-insensitive settings
    // keys do.
    Settings("-name=" + longValue);
    char name[ARGS_TEXT_SIZE + 8];
    // The marks fill the eight spare bytes too, so a terminator written one place too far would
    // replace the one checked below.
    memset(name, '#', sizeof name);
    Args_Get_Settings("-name%s", name);
    EXPECT_EQ(std::string(name), std::string(ARGS_TEXT_SIZE - 1, 'V'));
    EXPECT_EQ(name[ARGS_TEXT_SIZE], '#') << "nothing written past the text size";
}

// Keys need neither a prefix nor an equals sign nor a line of their own, and their order in the
// text does not matter. The # starts no comment: "# groupStack 3 first" supplies the 3, and the
// later 4 is ignored because the first match wins.
TEST_F(ArgsTest, SettingsAreFoundAnywhereInTheText)
{
    struct Case
    {
        std::string text;
        dword groups, lights;
    } cases[] = {
        {"", 256, 256},
        {"groupstack=512", 512, 256},
        {"-groupStack 512\n-lightStack\t64\n", 512, 64},
        {"LIGHTSTACK = 9  GROUPSTACK=1", 1, 9},
        {"-groupStack x", 0, 256},
        {"-groupStack", 256, 256},   // nothing after the key keeps the preset
        {"-groupStack\n", 256, 256}, // nor do blanks alone
        {"# groupStack 3 first\ngroupStack 4", 3, 256},
        {"lightsetstack=5", 256, 256}, // another key is not this one
    };
    for (const Case& c : cases)
    {
        Settings(c.text);
        dword groups = 256, lights = 256;
        Args_Get_Settings("-groupStack%d -lightStack%d", &groups, &lights);
        EXPECT_EQ(groups, c.groups) << c.text;
        EXPECT_EQ(lights, c.lights) << c.text;
    }
}

// A number written without digits still reads as 0, and the person is told which setting
// and what text, in the letter case of the format and of the file.
TEST_F(ArgsTest, ANumberWithoutDigitsReadsAsZeroAndSaysSo)
{
    struct Case
    {
        std::string text;
        dword groups;
        float scale;
        // The whole expected output; an empty text means that nothing may be printed.
        std::string said;
    } cases[] = {
        {"-groupStack abc\n", 0, 1, "engine.set: groupStack 'abc' has no number; 0 is used\n"},
        {"GROUPSTACK = Lots of them", 0, 1,
         "engine.set: groupStack 'Lots' has no number; 0 is used\n"},
        {"-groupStack \"12\"", 0, 1, "engine.set: groupStack '\"12\"' has no number; 0 is used\n"},
        {"-groupStack=\x01\xff", 0, 1,
         "engine.set: groupStack '\\x01\\xFF' has no number; 0 is used\n"},
        {"-scale x -groupStack 7", 7, 0, "engine.set: scale 'x' has no number; 0 is used\n"},
        // Numbers, signs and points are numbers; nothing after the key keeps the preset.
        {"-groupStack -12 -scale .5", -12, 0.5f, ""},
        {"-groupStack +3x -scale -.25", 3, -0.25f, ""},
        {"-groupStack\n", 256, 1, ""},
    };
    for (const Case& c : cases)
    {
        Settings(c.text);
        dword groups = 256;
        float scale = 1;
        // Capturing starts after the file is loaded, so the message has to come from reading the
        // options.
        testing::internal::CaptureStdout();
        Args_Get_Settings("-groupStack%d -scale%f", &groups, &scale);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said) << c.text;
        EXPECT_EQ(groups, c.groups) << c.text;
        EXPECT_EQ(scale, c.scale) << c.text;
    }
    // Once: the same text read again, as a program's later start-ups read it, says nothing
    // more; another text is told afresh.
    struct Read
    {
        const char* text;
        bool said;
    };
    // The text without its line end differs from the one in the table above, so it is told again.
    // Loading the same text a second time stays silent, and the equals sign in the third makes it
    // a new text.
    for (const Read& r : {Read{"-groupStack abc", true}, Read{"-groupStack abc", false},
                          Read{"groupStack=abc", true}})
    {
        Settings(r.text);
        for (int pass = 0; pass < 2; pass++)
        {
            dword groups = 256;
            testing::internal::CaptureStdout();
            Args_Get_Settings("-groupStack%d", &groups);
            // Only the first pass over a text not told before may print; the value is 0 on every
            // pass.
            EXPECT_EQ(!testing::internal::GetCapturedStdout().empty(), r.said && pass == 0)
                << r.text << ", read " << pass + 1 << " times";
            EXPECT_EQ(groups, 0);
        }
    }
}

TEST_F(ArgsTest, SettingsBeyondTheOldWindowOrAStrayZeroByteAreStillRead)
{
    std::string text(2000, ' ');
    // The explicit length of 15 keeps the zero byte and the line end after it. Built from the bare
    // literal, the string would end at the 3 and the test would have no zero byte in it.
    text += std::string("-planeStack=3\0\n", 15) + "-motionStack=77\n";
    Settings(text);
    dword planes = 256, motions = 256;
    Args_Get_Settings("-planeStack%d -motionStack%d", &planes, &motions);
    EXPECT_EQ(planes, 3);
    EXPECT_EQ(motions, 77);
}

TEST_F(ArgsTest, SettingsValuesOfCaseInsensitiveKeysComeBackUpperCased)
{
    Settings("-title=\"My Level\" -Path=Maps\\Here");
    // This %s would be emptied on a command line without plain arguments; from the settings it
    // must keep its text.
    char title[ARGS_TEXT_SIZE], path[ARGS_TEXT_SIZE], other[ARGS_TEXT_SIZE] = "kept";
    Args_Get_Settings("-title%s -Path%S %s", title, path, other);
    EXPECT_STREQ(title, "MY LEVEL");
    EXPECT_STREQ(path, "Maps\\Here") << "an exact-case key keeps the value's case";
    EXPECT_STREQ(other, "kept") << "unnamed options of a settings format are left alone";
}

TEST_F(ArgsTest, NoSettingsFileMeansDefaultsAndFreeForgetsTheText)
{
    Args_Load_Settings("missing.set");
    EXPECT_EQ(g_settings, nullptr);
    dword groups = 256, flag = 1;
    // A flag is cleared even when no settings were loaded, whereas an integer keeps its preset.
    Args_Get_Settings("-groupStack%d -verbose%b", &groups, &flag);
    EXPECT_EQ(groups, 256);
    EXPECT_EQ(flag, 0);

    Args_Free_Memory();
    // Counted after a free, so that blocks left from the first half of the test cannot hide a leak
    // in the second.
    uint32_t live = Mem32_Live_Blocks();
    Settings("-groupStack=8");
    Args_Get_Settings("-groupStack%d", &groups);
    EXPECT_EQ(groups, 8);
    Args_Free_Memory();
    EXPECT_EQ(g_settings, nullptr);
    EXPECT_EQ(g_numOptions, 0);
    EXPECT_EQ(Mem32_Live_Blocks(), live) << "settings text and table released";
    groups = 256;
    Args_Get_Settings("-groupStack%d", &groups);
    EXPECT_EQ(groups, 256);
}

TEST_F(ArgsTest, OverlongArgumentAndTooManyOptionsStop)
{
    // The dash makes this 144 characters, one more than the 143 accepted below. The stop shows the
    // first 64 of them.
    std::string longArg = "-" + std::string(143, 'a');
    CommandLine cl({"ok", longArg.c_str()});
    char text[ARGS_TEXT_SIZE];
    EXPECT_EQ(Fatal_Text([&] { Args(cl.argc(), cl.data(), "%s", text); }),
              Engine_Error_Text("Args(-" + std::string(63, 'a') + ") : argument too long\n"));
    std::string fits = std::string(143, 'b');
    CommandLine ok({fits.c_str()});
    Args(ok.argc(), ok.data(), "%s", text);
    EXPECT_EQ(std::string(text), fits);

    std::string format;
    // One option more than the limit of 64. They share the holder v, whose value is never looked
    // at; only the stop text counts.
    for (int i = 0; i < 65; i++)
        format += "-o" + std::to_string(i) + "%d ";
    format.pop_back();
    dword v = 0;
    EXPECT_EQ(Fatal_Text([&] {
                  Args_Get_Settings(format.c_str(), &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v,
                                    &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v,
                                    &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v,
                                    &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v,
                                    &v, &v, &v, &v, &v);
              }),
              Engine_Error_Text("Args_Read_Format(" + format.substr(0, 64) +
                                ") : more than 64 options\n"));
}

class ArgsFiles : public ArgsTest
{
  protected:
    void SetUp() override
    {
        ArgsTest::SetUp();
        // The mixed letter case is deliberate: the enumeration finds these names in any case and
        // returns them in lower case, as in b.txt and data\x.txt.
        for (const char* f : {"B.txt", "a.txt", "c.bin", "Data/x.TXT", "Data/y.txt"})
            Write(f, f);
    }
    // Collects names until the enumeration ends. The limit keeps one that never ends from hanging
    // the test: the loop then breaks with the holder still set, and the check after it fails.
    std::vector<std::string> Drain(char** holder, int limit = 20)
    {
        std::vector<std::string> names;
        while (char* n = Args_Next_Wildcard(holder))
        {
            EXPECT_EQ(*holder, n);
            names.push_back(n);
            if ((int)names.size() == limit)
                break;
        }
        EXPECT_EQ(*holder, nullptr) << "cleared at the end";
        return names;
    }
};

// A %w holder takes one pattern and yields only names that exist, so *.none gives nothing. The
// null at its end is not final: the next call begins again.
TEST_F(ArgsFiles, WildcardEnumeratesMatchesThenStartsAgain)
{
    CommandLine cl({"-r", "*.TXT"});
    char* files = (char*)"junk";
    dword r;
    Args(cl.argc(), cl.data(), "-r%b %w", &r, &files);
    std::vector<std::string> both = {"a.txt", "b.txt"};
    EXPECT_EQ(Drain(&files), both);
    EXPECT_EQ(Drain(&files), both) << "the next call starts the enumeration again";

    // One of the two names is taken before the reset; without it, the rest of the enumeration
    // would give b.txt alone.
    ASSERT_STREQ(Args_Next_Wildcard(&files), "a.txt");
    Args_Reset_Wildcard(&files);
    EXPECT_EQ(Drain(&files), both) << "a reset starts over";

    CommandLine none({"*.none"});
    Args(none.argc(), none.data(), "%w", &files);
    EXPECT_EQ(Drain(&files), std::vector<std::string>{});
    CommandLine empty({});
    Args(empty.argc(), empty.data(), "%w", &files);
    EXPECT_EQ(Drain(&files), std::vector<std::string>{}) << "no argument yields none";
}

// Unlike %w, %l goes on through the later plain arguments and steps over -r, which still sets its
// flag. An argument that matches no file is returned as written, even with a star in it, so the
// program can report it.
TEST_F(ArgsFiles, ListWalksEveryFollowingArgumentAndPassesUnmatchedNamesOn)
{
    CommandLine cl({"data\\*.txt", "-r", "missing.dat", "*.bin", "nothing*.x", "A.TXT"});
    char* files = nullptr;
    dword r = 0;
    Args(cl.argc(), cl.data(), "%l -r%b", &files, &r);
    EXPECT_EQ(Drain(&files), (std::vector<std::string>{"data\\x.txt", "data\\y.txt", "missing.dat",
                                                       "c.bin", "nothing*.x", "a.txt"}));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Args_Next_Wildcard(&files), nullptr) << "a list ends for good";

    // An unmatched name in first place must not end the list before the file behind it.
    CommandLine first({"nofile", "B.TXT"});
    Args(first.argc(), first.data(), "%l", &files);
    EXPECT_EQ(Drain(&files), (std::vector<std::string>{"nofile", "b.txt"}));
}

// A holder is recognised by its address among the options parsed last. Any other pointer yields
// null, and the unknown one is cleared as well, so a loop over it ends at once.
TEST_F(ArgsFiles, OnlyWildcardHoldersEnumerate)
{
    CommandLine cl({"*.txt"});
    char text[ARGS_TEXT_SIZE];
    char* other = (char*)"x";
    Args(cl.argc(), cl.data(), "%s", text);
    EXPECT_EQ(Args_Next_Wildcard((char**)&text), nullptr) << "a text option";
    EXPECT_EQ(Args_Next_Wildcard(&other), nullptr) << "a holder of no option";
    EXPECT_EQ(other, nullptr);
}

} // namespace
