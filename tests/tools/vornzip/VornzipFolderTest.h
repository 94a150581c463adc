// A fixture for running the tool in a folder of the test's own, without a
// machine folder (the tool then maps Z: to the host root).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "ZipTestSupport.h"

class VornzipFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = ziptest::fs::temp_directory_path() / ("vornzip-" + std::string(test->test_suite_name()) + "-" +
                                                     std::to_string(getpid()) + "-" + test->name());
        ziptest::fs::remove_all(dir_);
        ziptest::fs::create_directories(dir_);
    }
    void TearDown() override { ziptest::fs::remove_all(dir_); }

    // What runs a command in the folder, the tool's environment set.
    std::string Prefix() const
    {
        return "cd " + ziptest::Quote(dir_.string()) +
               " && VORN_MACHINE=" + ziptest::Quote((dir_ / "no-machine").string()) + " ";
    }
    ziptest::TRun Vornzip(const std::string& args)
    {
        return ziptest::RunCommand(Prefix() + ziptest::Quote(VORNZIP_BINARY) + " " + args);
    }
    ziptest::fs::path dir_;
};
