// Test support: fatal stops throw instead of ending the test program, so a test can check
// the exact text a stop printed.
#pragma once

#include <functional>
#include <string>

struct FatalStop
{
};

// The abort hook of the tests: a fatal stop throws FatalStop.
[[noreturn]] void Throw_Fatal_Stop();

// Runs `f`, which must end in a fatal stop, and returns everything it printed to standard
// output. Fails the test (and returns "<no fatal stop>") if `f` returns normally.
std::string Fatal_Text(const std::function<void()>& f);

// The framed text an "Engine error" stop prints for `msg`.
std::string Engine_Error_Text(const std::string& msg);

// Returns the directory made fresh for the running test (under the test's working dir).
std::string Test_Temp_Dir();
