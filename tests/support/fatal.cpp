#include "support/fatal.h"

#include <gtest/gtest.h>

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
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tmp_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::filesystem::path p = std::filesystem::current_path() / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}
