#pragma once

#include <juce_core/juce_core.h>

namespace ochrella::window
{

// Where Open... starts: the folder stored under "lastOpenedFolder" when it
// still exists, else the user's Pictures folder, else (a fresh account may
// have none) the home folder.
namespace OpenDialogFolder
{
    juce::File startFolder (const juce::String& storedFolder);
}

} // namespace ochrella::window
