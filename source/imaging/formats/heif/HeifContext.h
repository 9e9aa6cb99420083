#pragma once

#include <libheif/heif.h>

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// One libheif context, freed with the object, with the library initialised
// once for the whole program first (heif_init is reference counted and not
// safe to race; saves and loads run on several threads at once). The
// library is never deinitialised: a context may be in use on another thread
// until the program ends.
class HeifContext
{
public:
    HeifContext();
    ~HeifContext();

    // Null when the library could not make one.
    heif_context* get() const noexcept   { return context; }

private:
    heif_context* context = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HeifContext)
};

} // namespace ochrella::imaging
