/*
 * Builds RGB profiles in memory with lcms2 and turns them into bytes, closing each profile handle
 * on the way.
 */
#include "IccProfiles.h"

namespace IccProfiles
{
juce::MemoryBlock saved (cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // Without a buffer lcms2 only reports the size needed.
    cmsSaveProfileToMem (profile, nullptr, &size);
    juce::MemoryBlock bytes (size);
    cmsSaveProfileToMem (profile, bytes.getData(), &size);
    cmsCloseProfile (profile);
    return bytes;
}

juce::MemoryBlock withGamma (const cmsCIExyYTRIPLE& primaries, double gamma)
{
    auto* curve = cmsBuildGamma (nullptr, gamma);
    cmsToneCurve* curves[3] = { curve, curve, curve };
    auto bytes = saved (cmsCreateRGBProfile (&d65, &primaries, curves));
    cmsFreeToneCurve (curve);
    return bytes;
}
}
