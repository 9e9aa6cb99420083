#include "editor/FullSizeAdjuster.h"
#include "image/ColourAdjust.h"
#include <juce_events/juce_events.h>

FullSizeAdjuster::FullSizeAdjuster (Receiver onReady, Adjust adjustToUse)
    : receiver (std::move (onReady)), adjust (std::move (adjustToUse))
{
}

FullSizeAdjuster::~FullSizeAdjuster()
{
    // Results still on their way find no adjuster.
    masterReference.clear();
    pool.reset();
}

FullSizeAdjuster::Adjust FullSizeAdjuster::defaultAdjust()
{
    return [] (const juce::Image& source, double red, double green, double blue)
    {
        return ColourAdjust::adjust (source, red, green, blue);
    };
}

void FullSizeAdjuster::request (const juce::Image& source, double red, double green, double blue)
{
    // Only the message thread changes the number; jobs only read it.
    const auto number = latest->load() + 1;
    latest->store (number);
    waiting = true;

    juce::WeakReference<FullSizeAdjuster> weakThis (this);

    pool->add ([weakThis, newest = latest, number, source, red, green, blue, work = adjust]
    {
        if (newest->load() != number)
            return;   // overtaken before it started: no memory, no time

        auto result = work (source, red, green, blue);

        juce::MessageManager::callAsync ([weakThis, number, result = std::move (result)]
        {
            if (auto* self = weakThis.get())
                self->finished (number, result);
        });
    });
}

void FullSizeAdjuster::finished (juce::uint64 number, const juce::Image& result)
{
    if (number != latest->load() || ! waiting)
        return;   // asked for again, or cancelled, meanwhile

    waiting = false;

    if (receiver != nullptr)
        receiver (result);
}
