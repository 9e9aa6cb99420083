#include "window/app/AppContext.h"
#include "imaging/settings/SettingsKeys.h"
#include "imaging/formats/ImageFileIO.h"

using namespace ochrella::imaging;

namespace ochrella::window
{

namespace
{
// The settings file may hold another limit on the memory a photo may take
// to open than the default (as ochrella-cli's --memory-limit does).
void applyMemoryLimit (AppProperties& settings)
{
    if (const auto megabytes = settings.getIntValue (SettingsKeys::photoMemoryLimit, 0); megabytes > 0)
        ImageFileIO::setMemoryLimit ((juce::int64) megabytes << 20);
}
} // namespace

AppContext::AppContext()
{
    applyMemoryLimit (settings);
}

AppContext::AppContext (const juce::PropertiesFile::Options& settingsOptions)
    : settings (settingsOptions)
{
    applyMemoryLimit (settings);
}

AppContext::~AppContext() = default;

} // namespace ochrella::window
