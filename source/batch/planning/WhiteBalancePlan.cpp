/*
 * Builds the plans that say how a batch's photos get their white balance, and puts the outcome and
 * the kind into words. Each factory starts from a default plan and fills only the fields its kind
 * needs. nameOf and kindNamed convert a kind to text and back.
 */
#include "batch/planning/WhiteBalancePlan.h"

#include "imaging/analysis/NeutralArea.h"

#include <cmath>

using namespace ochrella::imaging;

namespace ochrella::batch
{

WhiteBalancePlan WhiteBalancePlan::same (const WhiteBalance& value)
{
    WhiteBalancePlan plan;
    plan.setting.value = value;
    return plan;
}

WhiteBalancePlan WhiteBalancePlan::same (const imaging::WhiteBalanceSetting& valueAndCurves)
{
    // Only the value and the curves are taken over; automatic or neutral areas set in the argument
    // are left behind.
    WhiteBalancePlan plan = same (valueAndCurves.value);
    plan.setting.curves = valueAndCurves.curves;
    return plan;
}

WhiteBalancePlan WhiteBalancePlan::eachOwnAuto()
{
    WhiteBalancePlan plan;
    plan.kind = Kind::eachOwnAuto;
    plan.setting.automatic = true;
    return plan;
}

WhiteBalancePlan WhiteBalancePlan::eachMeasuredAt (std::vector<juce::Rectangle<double>> shares)
{
    // Callers must pass at least one area and no more than mostAreas: jassert checks this in debug
    // builds only.
    jassert (! shares.empty() && shares.size() <= NeutralArea::mostAreas);
    WhiteBalancePlan plan;
    plan.kind = Kind::eachMeasured;
    plan.setting.neutralShares = std::move (shares);
    return plan;
}

WhiteBalancePlan WhiteBalancePlan::eachMeasuredAtPixels (std::vector<juce::Rectangle<int>> areas)
{
    jassert (! areas.empty() && areas.size() <= NeutralArea::mostAreas);
    WhiteBalancePlan plan;
    plan.kind = Kind::eachMeasured;
    plan.setting.neutralAreas = std::move (areas);
    return plan;
}

juce::String WhiteBalancePlan::describe (const ExportResult& result)
{
    // A note takes the place of the numbers, so kelvin and tint are not shown with it.
    if (result.whiteBalanceNote.isNotEmpty())
        return "neutral (" + result.whiteBalanceNote + ")";

    // + 0: a tint that rounds to 0 from below reads "0.0", not "-0.0".
    return juce::String (juce::roundToInt (result.whiteBalance.kelvin)) + " K, tint "
             + juce::String (std::round (result.whiteBalance.tint * 10.0) / 10.0 + 0.0, 1);
}

const char* WhiteBalancePlan::nameOf (Kind kind) noexcept
{
    switch (kind)
    {
        case Kind::eachOwnAuto:   return "eachOwnAuto";
        case Kind::eachMeasured:  return "eachMeasured";
        case Kind::same:          break;
    }

    return "same";
}

WhiteBalancePlan::Kind WhiteBalancePlan::kindNamed (const juce::String& name) noexcept
{
    // Compares against nameOf, so the spellings cannot drift apart. An unknown or empty name falls
    // through to same, and so would a new kind not added to this list.
    for (const auto kind : { Kind::eachOwnAuto, Kind::eachMeasured })
        if (name == nameOf (kind))
            return kind;

    return Kind::same;
}

} // namespace ochrella::batch
