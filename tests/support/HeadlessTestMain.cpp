#include "TestHelpers.h"

// The tests of the layers that need no display: nothing here starts the
// framework's windowing, as ochrella-cli never does.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const TestHelpers::PrivateHome home;

    if (! home.ok)
        return 2;

    return RUN_ALL_TESTS();
}
