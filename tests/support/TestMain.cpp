#include "TestHelpers.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>

// One JUCE initialisation per test process. HOME points at a private folder
// first, so no test ever reads or writes the user's real settings.
static juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const TestHelpers::PrivateHome home;

    if (! home.ok)
        return 2;

    // The framework treats the process as a standalone application only when
    // a factory is set; only then does it install its X error handlers, which
    // the program runs with (without them, any X error ends the process).
    juce::JUCEApplicationBase::createInstance = &createNoApplication;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::LookAndFeel_V3 lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        result = RUN_ALL_TESTS();

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    return result;
}
