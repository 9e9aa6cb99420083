#include "imaging/formats/SizeSearch.h"
#include "TestHelpers.h"

#include <vector>

using namespace ochrella::imaging;

namespace
{
struct Tried
{
    int setting;
    double miss;
};

constexpr double failure = -1.0;   // the trial encoding at that step fails

struct SearchCase
{
    const char* what;
    double firstMiss;
    std::vector<double> misses;   // what the trials give, in turn
    int steps;
    int proposals;         // settings next() has before it proposes none
    int expectedSetting;   // 0: the first try; n: the n-th trial
    bool expectedFailed;
    int expectedTrials;
};
}   // namespace

// What the encoders' size searches share: the closest try is kept (the first
// of equals), and the search ends at the tolerance (a miss equal to it is
// close enough), after the steps allowed, when the encoder has no setting
// left to try, or at a failed encoding, which is told.
TEST (SizeSearch, KeepsTheClosestTryAndEndsWhereItShould)
{
    const SearchCase cases[] = {
        { "first close enough", 0.01, { 0.5 }, 5, 9, 0, false, 0 },
        { "first exactly at tolerance", 0.05, { 0.0 }, 5, 9, 0, false, 0 },
        { "second close enough", 0.30, { 0.02, 0.0 }, 5, 9, 1, false, 1 },
        { "closest of all steps", 0.30, { 0.20, 0.40, 0.10 }, 3, 9, 3, false, 3 },
        { "no more than the steps", 0.30, { 0.20, 0.10, 0.0 }, 2, 9, 2, false, 2 },
        { "farther tries not kept", 0.30, { 0.40, 0.50 }, 2, 9, 0, false, 2 },
        { "first of equals", 0.30, { 0.30, 0.20, 0.20 }, 3, 9, 2, false, 3 },
        { "no setting left", 0.30, { 0.20, 0.10 }, 5, 1, 1, false, 1 },
        { "no setting at all", 0.30, {}, 5, 0, 0, false, 0 },
        { "a failure ends it, told", 0.30, { 0.20, failure, 0.0 }, 5, 9, 1, true, 2 },
        { "no steps", 0.30, { 0.0 }, 0, 9, 0, false, 0 },
    };

    for (const auto& c : cases)
    {
        int proposed = 0, trials = 0;

        const auto outcome = SizeSearch::closest (
            Tried { 0, c.firstMiss }, 0.05, c.steps,
            [] (const Tried& t) { return t.miss; },
            [&] { return proposed < c.proposals ? std::optional<int> (++proposed) : std::nullopt; },
            [&] (int setting) -> std::optional<Tried> {
                const auto miss = c.misses.at ((size_t) trials++);
                return miss == failure ? std::nullopt : std::optional<Tried> (Tried { setting, miss });
            });

        EXPECT_EQ (outcome.closest.setting, c.expectedSetting) << c.what;
        EXPECT_EQ (outcome.failed, c.expectedFailed) << c.what;
        EXPECT_EQ (trials, c.expectedTrials) << c.what;
    }
}
