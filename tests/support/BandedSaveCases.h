#pragma once

// What the tests of the banded saves share: the adjustments tried, the two
// saves they compare (in bands where possible, and of the whole frame) and
// the thread counts they are compared at.
#include "IccProfiles.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/export/ExportStep.h"
#include "imaging/files/PathNames.h"
#include "imaging/work/ThreadBudget.h"

#include <optional>

namespace BandedSaveCases
{
using namespace ochrella::imaging;

struct Setting
{
    const char* name;
    double red, green, blue;
    WhiteBalance whiteBalance;
};

// An Adobe RGB-like profile, which the white balance reads.
inline juce::MemoryBlock wideProfile()
{
    return IccProfiles::withGamma ({ { 0.64, 0.33, 1.0 }, { 0.21, 0.71, 1.0 }, { 0.15, 0.06, 1.0 } }, 2.2);
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

inline ExportResult save (const juce::File& source, const juce::File& result, const Setting& s, bool lossless,
                          ExportStep::Pixels pixels)
{
    return ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (result), s.red, s.green, s.blue,
                                   {}, lossless, WhiteBalanceSetting { s.whiteBalance, {} }, pixels);
}

// The kernel a save builds for a photo with this profile.
inline WhiteBalanceKernel kernelFor (const Setting& s, const juce::MemoryBlock& profile)
{
    if (s.whiteBalance.isNeutral())
        return {};

    return { s.whiteBalance, PhotoColourSpace::fromProfile (profile) };
}

// Runs each with the photo given two threads, then one (photos enough
// sharing the cores to leave each one).
template <typename Check>
void onTwoThreadsAndOne (Check&& check)
{
    for (const bool oneThread : { false, true })
    {
        std::optional<ThreadBudget::Share> share;

        if (oneThread)
            share.emplace (ThreadBudget::numCores() * 2);

        check (oneThread ? ", one thread" : ", two threads");
    }
}
} // namespace BandedSaveCases
