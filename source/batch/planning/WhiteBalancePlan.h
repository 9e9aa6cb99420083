#pragma once

#include "imaging/adjustment/WhiteBalanceSetting.h"
#include "imaging/export/ExportStep.h"

#include <juce_core/juce_core.h>

namespace ochrella::batch
{

// How a batch sets the white balance of each photo, before the offsets:
//   same           one value for every photo (the window's sliders)
//   eachOwnAuto    each photo's own Auto (WhiteBalanceEstimate); a photo
//                  Auto abstains on is saved neutral, and says why
//   eachMeasured   each photo measured at the same areas (1 to 3), as
//                  shares of its upright size or in its pixels: a grey card
//                  in place across a product shoot or a time lapse. A
//                  photo whose area cannot be trusted fails with the reason.
// Each photo is measured on the picture its save decodes anyway
// (PhotoWhiteBalance), so that nothing is read twice.
class WhiteBalancePlan
{
public:
    enum class Kind
    {
        same,
        eachOwnAuto,
        eachMeasured
    };

    WhiteBalancePlan() = default;

    static WhiteBalancePlan same (const imaging::WhiteBalance& value);
    // The same, with the curves of greys picked together in the window.
    static WhiteBalancePlan same (const imaging::WhiteBalanceSetting& valueAndCurves);
    static WhiteBalancePlan eachOwnAuto();
    static WhiteBalancePlan eachMeasuredAt (std::vector<juce::Rectangle<double>> shares);
    static WhiteBalancePlan eachMeasuredAtPixels (std::vector<juce::Rectangle<int>> areas);

    Kind getKind() const noexcept { return kind; }

    // What the save of every photo takes (ExportStep, BatchRunner).
    const imaging::WhiteBalanceSetting& getSetting() const noexcept { return setting; }

    // What a saved photo got, for a batch's list of results: "3180 K, tint
    // -2.0", or "neutral (Auto: looks balanced already)" where Auto abstained.
    static juce::String describe (const imaging::ExportResult& result);

    // The names a kind is stored under in the settings file, and back: an
    // unknown or missing name is the same white balance for every photo.
    static const char* nameOf (Kind kind) noexcept;
    static Kind kindNamed (const juce::String& name) noexcept;

private:
    Kind kind = Kind::same;
    imaging::WhiteBalanceSetting setting;
};

} // namespace ochrella::batch
