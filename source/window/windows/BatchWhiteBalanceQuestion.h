#pragma once

#include "batch/planning/WhiteBalancePlan.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

// The question Adjust All in Folder asks before it starts: how each photo's
// white balance is set - the sliders' for every photo, each photo's own
// Auto, or each photo measured at the area last picked in the window (as a
// share of its size) - in a list under the message, with the buttons given
// (the first answers Return, the last Escape). The choice last made is the
// one offered first; a choice that cannot be had (no area picked yet) is
// shown greyed.
class BatchWhiteBalanceQuestion
{
public:
    struct Choices
    {
        imaging::WhiteBalance sliders;
        imaging::WhiteBalanceSetting slidersWithCurves;   // what the sliders stand for, with greys' curves
        std::vector<juce::Rectangle<double>> pickedShares;   // empty: nothing picked yet
        batch::WhiteBalancePlan::Kind offeredFirst = batch::WhiteBalancePlan::Kind::same;
    };

    static std::unique_ptr<juce::AlertWindow> make (const juce::String& title, const juce::String& message,
                                                    const juce::StringArray& buttons, const Choices& choices,
                                                    juce::Component* associatedComponent);

    // The kind chosen in a window make returned.
    static batch::WhiteBalancePlan::Kind chosenKind (juce::AlertWindow& question);

    static batch::WhiteBalancePlan planFor (batch::WhiteBalancePlan::Kind kind, const Choices& choices);

    // The list's line for a kind: "The sliders' for every photo (3180 K, tint -2.0)".
    static juce::String textOf (batch::WhiteBalancePlan::Kind kind, const Choices& choices);

    static constexpr const char* listName = "whiteBalance";
    static constexpr const char* listLabel = "White balance";
};

} // namespace ochrella::window
