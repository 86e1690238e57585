#include <gtest/gtest.h>

#include "platform/pc/pcsys.h"
#include "support/fatal.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A fatal stop outside Fatal_Text must fail the test, not end the whole program.
    Pc_Set_Abort_Hook(Throw_Fatal_Stop);
    return RUN_ALL_TESTS();
}
