#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/pc/pcsys.h"

void Throw_Fatal_Stop() { throw FatalStop{}; }

std::string Fatal_Text(const std::function<void()>& f)
{
    Pc_Set_Abort_Hook(Throw_Fatal_Stop);
    testing::internal::CaptureStdout();
    bool stopped = false;
    try
    {
        f();
    }
    catch (const FatalStop&)
    {
        stopped = true;
    }
    std::string out = testing::internal::GetCapturedStdout();
    if (!stopped)
    {
        ADD_FAILURE() << "expected a fatal stop; printed: " << out;
        return "<no fatal stop>";
    }
    return out;
}

std::string Engine_Error_Text(const std::string& msg)
{
    return "\n----------------- Engine error --------------------------\n" + msg +
           "---------------------------------------------------------\n";
}

std::string Test_Temp_Dir()
{
    // Short names: the tools write absolute paths into table lines of a fixed width, and a
    // checkout may sit deep in a file system. The hash keeps names of long tests apart.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string full = std::string(info->test_suite_name()) + "." + info->name();
    uint32_t hash = 2166136261u;
    for (unsigned char c : full)
        hash = (hash ^ c) * 16777619u;
    std::string name = "tmp_" + std::string(info->test_suite_name()).substr(0, 12);
    for (char& c : name)
        if (c == '/')
            c = '_';
    char tail[16];
    std::snprintf(tail, sizeof tail, "_%08x", hash);
    std::filesystem::path p = std::filesystem::current_path() / (name + tail);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}
