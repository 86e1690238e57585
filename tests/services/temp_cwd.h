// A test fixture that runs each test inside its own fresh directory, so relative file names
// meet only the files the test made.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/fatal.h"

class TempCwd : public testing::Test
{
  protected:
    void SetUp() override
    {
        old = std::filesystem::current_path();
        std::filesystem::current_path(Test_Temp_Dir());
    }
    void TearDown() override { std::filesystem::current_path(old); }

    static void Write(const std::string& path, const std::string& text)
    {
        std::filesystem::path p(path);
        if (p.has_parent_path())
            std::filesystem::create_directories(p.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path old;
};
