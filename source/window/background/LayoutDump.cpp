/*
 * Turns the screen bounds of a panel and its controls into JSON text and queues it for a worker
 * that writes the file. The constructor and the movement, peer and visibility callbacks lead to
 * writeIfChanged, which builds the text on the calling thread and stops when it equals the last
 * one. The worker is given copies of the text and the path, so it touches no component.
 */
#include "window/background/LayoutDump.h"
#include "imaging/files/AtomicFileWriter.h"

#include <cstdlib>

using namespace ochrella::imaging;

namespace ochrella::window
{

namespace
{
    juce::var boundsOf (juce::Rectangle<int> r)
    {
        return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
    }
}

LayoutDump::LayoutDump (juce::Component& panelToWatch, std::function<Controls()> controls, std::filesystem::path dumpFile)
    : juce::ComponentMovementWatcher (&panelToWatch), panel (panelToWatch), controlsOf (std::move (controls)),
      file (std::move (dumpFile))
{
    // A panel that stays still may bring no callback, so the first layout is queued here.
    writeIfChanged();
}

LayoutDump::~LayoutDump() = default;

std::filesystem::path LayoutDump::fileFromEnvironment()
{
    // The bytes the system gave: the path is not made to pass through a String.
    const auto* value = std::getenv (environmentVariable);
    return value != nullptr ? std::filesystem::path (value) : std::filesystem::path();
}

juce::String LayoutDump::describe() const
{
    auto* topLevel = panel.getTopLevelComponent();
    auto controls = std::make_unique<juce::DynamicObject>();

    // With the panel's corner at (300, 200) on an unscaled screen, a control at (10, 20) is
    // written as x 310, y 220.
    for (const auto& [name, bounds] : controlsOf())
        controls->setProperty (name, boundsOf (panel.localAreaToGlobal (bounds)));

    auto layout = std::make_unique<juce::DynamicObject>();
    layout->setProperty ("window", boundsOf (topLevel->getScreenBounds()));
    layout->setProperty ("panel", boundsOf (panel.getScreenBounds()));
    // The var takes over the released object and counts references to it.
    layout->setProperty ("controls", juce::var (controls.release()));
    return juce::JSON::toString (juce::var (layout.release()), true);
}

void LayoutDump::componentMovedOrResized (juce::Component& moved, bool wasMoved, bool wasResized)
{
    // The base class works out from this event whether the panel itself moved and then calls the
    // two-argument overload; without this call those moves would go unreported.
    juce::ComponentMovementWatcher::componentMovedOrResized (moved, wasMoved, wasResized);

    // A panel that is its own top-level component is already covered by the base call.
    if (&moved == panel.getTopLevelComponent() && &moved != &panel)
        writeIfChanged();
}

void LayoutDump::componentMovedOrResized (bool, bool)   { writeIfChanged(); }
void LayoutDump::componentPeerChanged()                 { writeIfChanged(); }
void LayoutDump::componentVisibilityChanged()           { writeIfChanged(); }

void LayoutDump::writeIfChanged()
{
    const auto text = describe();

    if (text == lastWritten)
        return;

    // Set when the text is queued, so the same layout is not queued again while the first write
    // still waits.
    lastWritten = text;
    writer.add ([text, destination = file]
    {
        const auto bytes = text.toStdString();
        AtomicFileWriter::write (destination, bytes.data(), bytes.size(), {});
    });
}

} // namespace ochrella::window
