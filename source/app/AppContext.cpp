/*
 * The given options go to the settings store alone.
 */
#include "app/AppContext.h"

AppContext::AppContext() = default;

AppContext::AppContext (const juce::PropertiesFile::Options& settingsOptions)
    : settings (settingsOptions)
{
}

AppContext::~AppContext() = default;
