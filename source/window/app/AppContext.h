#pragma once

#include "window/editor/ImageEditorModel.h"
#include "window/background/SaveQueue.h"
#include "window/settings/AppProperties.h"

namespace ochrella::window
{

// The services the window's components share, owned in one place and handed
// to them by reference. Members go in reverse order: the saves still queued
// are finished first, and the settings store, which writes the settings
// file as it goes, last.
struct AppContext
{
    // The settings from the user's settings file, or from the file options
    // name; the per-photo memory limit they hold (photoMemoryLimitMB) is
    // the program's from then on.
    AppContext();
    explicit AppContext (const juce::PropertiesFile::Options& settingsOptions);
    ~AppContext();

    AppProperties settings;
    ImageEditorModel photo;
    SaveQueue saves;

    JUCE_DECLARE_NON_COPYABLE (AppContext)
};

} // namespace ochrella::window
