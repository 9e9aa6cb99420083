#include "image/HeifContext.h"

namespace
{
void initialiseLibraryOnce()
{
    // A function's static is made once, however many threads get here first.
    static const bool initialised = [] { return heif_init (nullptr).code == heif_error_Ok; }();
    juce::ignoreUnused (initialised);
}
} // namespace

HeifContext::HeifContext()
{
    initialiseLibraryOnce();
    context = heif_context_alloc();
}

HeifContext::~HeifContext()
{
    if (context != nullptr)
        heif_context_free (context);
}
