#include "TestHelpers.h"
#include <thread>

// The harness itself: ctest runs test processes side by side, so what one
// test makes must never be shared with another.
TEST (TestHelpers, TemporaryFoldersMadeAtOnceAreNeverShared)
{
    constexpr int threads = 8, perThread = 50;
    std::vector<std::vector<std::unique_ptr<TestHelpers::TempFolder>>> made (threads);
    std::vector<std::thread> makers;

    for (int t = 0; t < threads; ++t)
        makers.emplace_back ([&made, t]
        {
            for (int i = 0; i < perThread; ++i)
                made[(size_t) t].push_back (std::make_unique<TestHelpers::TempFolder>());
        });

    for (auto& m : makers)
        m.join();

    std::set<juce::String> paths;

    for (const auto& list : made)
        for (const auto& folder : list)
        {
            EXPECT_TRUE (folder->folder.isDirectory());
            paths.insert (folder->folder.getFullPathName());
        }

    EXPECT_EQ ((int) paths.size(), threads * perThread);
}
