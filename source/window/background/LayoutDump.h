#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "imaging/work/WorkerPool.h"

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace ochrella::window
{

// For the end-to-end tests, which drive the program with a mouse: writes
// where each control of a panel is on the screen to a JSON file, each time
// the layout or the window's place changes, so that the tests click where
// the program put things instead of copying its coordinates. Made only when
// the environment names the file (OCHRELLA_LAYOUT_DUMP); otherwise the
// program is as it always was.
//
// The file is one object: "window" and "panel", the screen bounds of the
// panel's top-level window and of the panel, and "controls", each control's
// screen bounds by name; every bounds an [x, y, width, height] array. It is
// written whole (AtomicFileWriter) on a worker thread of its own, in the
// order the layouts came, and only when it changes.
class LayoutDump : private juce::ComponentMovementWatcher
{
public:
    // Each control's name and bounds, in the panel's coordinates.
    using Controls = std::vector<std::pair<juce::String, juce::Rectangle<int>>>;

    // controlsOf is called on the message thread; the panel must outlive this object.
    LayoutDump (juce::Component& panel, std::function<Controls()> controlsOf, std::filesystem::path file);
    ~LayoutDump() override;

    // The file the environment names for the dump; empty when it names none.
    static std::filesystem::path fileFromEnvironment();
    static constexpr const char* environmentVariable = "OCHRELLA_LAYOUT_DUMP";

    // The JSON text for the panel's layout now.
    juce::String describe() const;

    // Blocks until every layout handed to the worker is written (for tests).
    void waitUntilWritten()   { writer.waitUntilIdle(); }

private:
    // The watcher reports the panel's moves within its window only; a move
    // of the window itself on the screen reaches it here, as its listener.
    void componentMovedOrResized (juce::Component& moved, bool wasMoved, bool wasResized) override;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    void writeIfChanged();

    juce::Component& panel;
    const std::function<Controls()> controlsOf;
    const std::filesystem::path file;
    juce::String lastWritten;
    imaging::WorkerPool writer { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayoutDump)
};

} // namespace ochrella::window
