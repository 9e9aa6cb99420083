#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstdlib>

// The tests of the layers that need no display: nothing here starts the
// framework's windowing, as ochrella-cli never does. HOME points at a private
// folder first, so no test ever reads or writes the user's files.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    char homeTemplate[] = "/tmp/ochrella-test-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);

    if (home == nullptr)
        return 2;

    setenv ("HOME", home, 1);
    const int result = RUN_ALL_TESTS();
    juce::File (home).deleteRecursively();
    return result;
}
