#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pc/outfile.h"
#include "support/fatal.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Write_Text(const std::string& tmp, const char* text)
{
    FILE* fp = fopen(tmp.c_str(), "wb");
    if (!fp)
        return false;
    bool ok = fputs(text, fp) >= 0;
    return fclose(fp) == 0 && ok;
}

class OutFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        dir = Test_Temp_Dir() + "/outfile";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

// A new file or a regular one is written; a folder or a pipe in the way is left as it is and
// nothing else is left beside it.
TEST_F(OutFile, OnlyNothingOrARegularFileIsReplaced)
{
    std::ofstream(dir + "/old.txt") << "old";
    fs::create_directory(dir + "/folder");
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    struct Case
    {
        const char* name;
        bool written;
        const char* says;
    } cases[] = {
        {"new.txt", true, ""},
        {"old.txt", true, ""},
        {"folder", false, "folder is a folder, not a regular file: it is not replaced"},
        {"pipe", false, "pipe is a pipe, not a regular file: it is not replaced"},
    };
    for (const Case& c : cases)
    {
        std::string path = dir + "/" + c.name, why;
        bool ok =
            Out_Write(path, &why, [](const std::string& tmp) { return Write_Text(tmp, "new"); });
        EXPECT_EQ(ok, c.written) << c.name;
        if (c.written)
            EXPECT_EQ(Read(path), "new") << c.name;
        else
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_FALSE(fs::exists(Out_Temp(path))) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(dir + "/folder"));
    EXPECT_TRUE(fs::is_fifo(dir + "/pipe"));
}

// A device named through a link is a device all the same.
TEST_F(OutFile, ALinkToADeviceIsRefused)
{
    fs::create_symlink("/dev/null", dir + "/null");
    std::string why;
    EXPECT_FALSE(Out_Replaceable(dir + "/null", &why));
    EXPECT_NE(why.find("is a character device"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_symlink(dir + "/null"));
}

// A write that fails gives the reason of the call that failed, not whatever errno held later,
// and removes its temporary.
TEST_F(OutFile, AFailedWriteSaysWhyAndLeavesNothing)
{
    std::string why;
    EXPECT_FALSE(Out_Write(dir + "/absent/x.txt", &why,
                           [](const std::string& tmp) { return Write_Text(tmp, "x"); }));
    EXPECT_EQ(why, "cannot write " + dir + "/absent/x.txt (" + strerror(ENOENT) + ")");
    EXPECT_FALSE(Out_Write(dir + "/half.txt", &why, [](const std::string& tmp) {
        Write_Text(tmp, "half");
        errno = ENOSPC;
        return false;
    }));
    EXPECT_EQ(why, "cannot write " + dir + "/half.txt (" + strerror(ENOSPC) + ")");
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
