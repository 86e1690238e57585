#include <gtest/gtest.h>

#include "platform/pc/pcsys.h"
#include "support/fatal.h"

static void Throwing_Abort() { throw FatalStop{}; }

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A fatal stop outside Fatal_Text must fail the test, not end the whole program.
    Pc_Set_Abort_Hook(Throwing_Abort);
    return RUN_ALL_TESTS();
}
