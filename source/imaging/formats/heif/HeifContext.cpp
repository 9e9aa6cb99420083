#include "imaging/formats/heif/HeifContext.h"

#include <libheif/heif_plugin.h>

#include <cstring>

namespace ochrella::imaging
{

namespace
{
// libheif decodes an AVIF's alpha plane and a grid's tiles with the AV1
// decoder it ranks first, whatever decoder the options name: dav1d in
// Debian's build, which prints its own lines on standard error and leaks
// on some pictures. aom, registered once more with the highest rank, is
// chosen for every plane.
const heif_decoder_plugin* aomPlugin = nullptr;

int aomFirst (heif_compression_format format)
{
    return format == heif_compression_AV1 ? 1000 : aomPlugin->does_support_format (format);
}

void rankAomFirst()
{
    const heif_decoder_descriptor* decoders[16] = {};
    const int count = heif_get_decoder_descriptors (heif_compression_AV1, decoders, 16);

    for (int i = 0; i < count; ++i)
    {
        const auto* id = heif_decoder_descriptor_get_id_name (decoders[i]);

        if (id == nullptr || std::strcmp (id, "aom") != 0)
            continue;

        // A descriptor is its plugin in libheif (heif_get_decoder_descriptors hands out the plugins).
        aomPlugin = reinterpret_cast<const heif_decoder_plugin*> (decoders[i]);
        static heif_decoder_plugin ranked = *aomPlugin;
        ranked.does_support_format = aomFirst;
        ranked.init_plugin = nullptr;
        ranked.deinit_plugin = nullptr;
        heif_register_decoder_plugin (&ranked);
        return;
    }
}

void initialiseLibraryOnce()
{
    // A function's static is made once, however many threads get here first.
    static const bool initialised = []
    {
        const bool ok = heif_init (nullptr).code == heif_error_Ok;

        if (ok)
            rankAomFirst();

        return ok;
    }();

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

} // namespace ochrella::imaging
