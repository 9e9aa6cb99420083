#pragma once

// What the tests of the banded saves share: the adjustments tried, the two
// saves they compare (in bands where possible, and of the whole frame) and
// the thread counts they are compared at.
#include "IccProfiles.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/export/ExportStep.h"
#include "imaging/files/PathNames.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/work/ThreadBudget.h"

#include <gtest/gtest.h>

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

// The save in bands where possible writes the whole frame's file byte for
// byte and says the same; the results go into folder as whole.EXT and banded.EXT.
inline void expectSameFileBothWays (const juce::File& source, const juce::File& folder, const juce::String& extension,
                                    const Setting& s, bool lossless)
{
    const auto whole = folder.getChildFile ("whole" + extension), banded = folder.getChildFile ("banded" + extension);
    whole.deleteFile();
    banded.deleteFile();
    const auto wholeResult = save (source, whole, s, lossless, ExportStep::Pixels::wholeFrame);
    const auto bandedResult = save (source, banded, s, lossless, ExportStep::Pixels::inBandsWherePossible);
    ASSERT_TRUE (wholeResult.saved) << wholeResult.error;
    ASSERT_TRUE (bandedResult.saved) << bandedResult.error;
    const auto name = "r" + extension;
    EXPECT_EQ (ExportStep::saveMessageFor (name, bandedResult), ExportStep::saveMessageFor (name, wholeResult));
    EXPECT_TRUE (bytesOf (banded) == bytesOf (whole));
}

// A photo turned by its orientation saved where bands are possible: it
// comes out upright, as only the whole picture can be turned.
inline void expectTurnedUpright (const juce::File& source, const juce::File& result, const Setting& s, int width, int height)
{
    result.deleteFile();
    ASSERT_TRUE (save (source, result, s, false, ExportStep::Pixels::inBandsWherePossible).saved);
    const auto stored = ImageFileIO::loadAsStored (result).image;
    EXPECT_EQ (stored.getWidth(), height);
    EXPECT_EQ (stored.getHeight(), width);
}

// A damaged source fails in bands with the whole frame's reason, and
// nothing is written; the results go beside it as whole.EXT and banded.EXT.
inline void expectFailsAsTheWholeFrameWay (const juce::File& damaged, const juce::String& extension, const Setting& s)
{
    const auto folder = damaged.getParentDirectory();
    const auto whole = save (damaged, folder.getChildFile ("whole" + extension), s, false, ExportStep::Pixels::wholeFrame);
    const auto bandedFile = folder.getChildFile ("banded" + extension);
    const auto banded = save (damaged, bandedFile, s, false, ExportStep::Pixels::inBandsWherePossible);
    EXPECT_FALSE (whole.saved);
    EXPECT_FALSE (banded.saved);
    EXPECT_EQ (banded.error, whole.error);
    EXPECT_EQ (banded.unreadable, whole.unreadable);
    EXPECT_FALSE (bandedFile.exists());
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
