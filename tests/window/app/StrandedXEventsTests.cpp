#include "WindowTestHelpers.h"
#include "window/app/StrandedXEventsWatcher.h"

using namespace ochrella::imaging;
using namespace ochrella::window;

// Another program asks for the clipboard while the message thread keeps
// making synchronous X requests (as the framework's own timers do). Each
// request reads the waiting clipboard request off the socket into Xlib's
// queue, where the framework never looks: without the watcher the other
// program waits for ever. Every request must be answered.
TEST (StrandedXEvents, AClipboardRequestIsAnsweredWhileTheMessageThreadMakesRoundTrips)
{
    juce::Component window;
    window.setBounds (0, 0, 100, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    TestHelpers::runMessageLoopFor (100);
    juce::SystemClipboard::copyTextToClipboard ("copied");
    TestHelpers::runMessageLoopFor (50);

    struct RoundTrips : public juce::Timer
    {
        void timerCallback() override
        {
            for (int i = 0; i < 3; ++i)
                juce::Desktop::getInstance().getMousePosition();
        }
    } roundTrips;

    StrandedXEventsWatcher watcher;
    roundTrips.startTimer (2);

    constexpr int requests = 20;
    std::atomic<int> answered { 0 };
    juce::StringArray answers;

    // xclip in another process; `timeout` ends a request nobody answers.
    std::thread otherProgram ([&]
    {
        for (int i = 0; i < requests; ++i)
        {
            juce::ChildProcess xclip;

            if (xclip.start ("timeout 10 xclip -o -selection clipboard"))
                answers.add (xclip.readAllProcessOutput());

            ++answered;
        }
    });

    TestHelpers::runMessageLoopUntil ([&] { return answered.load() == requests; }, 5 * 60 * 1000);
    roundTrips.stopTimer();
    otherProgram.join();

    ASSERT_EQ (answers.size(), requests);

    for (int i = 0; i < requests; ++i)
        EXPECT_EQ (answers[i], "copied") << "request " << i << " was not answered";
}
