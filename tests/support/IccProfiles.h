#pragma once

#include <juce_core/juce_core.h>
#include <lcms2.h>

// ICC profiles made with lcms2 for the colour tests, as the bytes a photo
// would embed.
namespace IccProfiles
{
    const cmsCIExyY d65 { 0.3127, 0.3290, 1.0 };
    const cmsCIExyYTRIPLE srgbPrimaries { { 0.64, 0.33, 1.0 }, { 0.30, 0.60, 1.0 }, { 0.15, 0.06, 1.0 } };

    // profile's bytes; the profile is closed.
    juce::MemoryBlock saved (cmsHPROFILE profile);

    // A matrix-shaper profile of these primaries and D65, one gamma for all three channels.
    juce::MemoryBlock withGamma (const cmsCIExyYTRIPLE& primaries, double gamma);
}
