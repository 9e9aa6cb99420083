#pragma once

#include <juce_core/juce_core.h>

// Which files a batch reads and writes.
struct BatchItem
{
    juce::File source, destination;
};

struct BatchPlan
{
    juce::Array<BatchItem> items;      // to be written
    juce::Array<BatchItem> existing;   // destination exists already (not in items unless overwriting)
    juce::StringArray failures;        // "<path>: <reason>" for what cannot even be planned
};

namespace BatchPlanner
{
    // <name>_adjusted.<ext> beside source, or in outputFolder when that is not File().
    juce::File resultFileFor (const juce::File& source, const juce::File& outputFolder);

    // Folders expand to their listed images (not recursive); files are taken as given.
    BatchPlan plan (const juce::Array<juce::File>& paths, const juce::File& outputFolder, bool overwrite);
}
