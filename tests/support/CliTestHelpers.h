#pragma once

// Running ochrella-cli's batch in the test process, and the photos its
// tests work on.
#include "cli/run/CliBatch.h"
#include "cli/options/CliOptions.h"
#include "imaging/formats/ImageFileIO.h"

#include <string>
#include <vector>

namespace CliTestHelpers
{
    std::vector<std::string> argumentsOf (const juce::StringArray& args);

    juce::MemoryBlock bytesOf (const juce::File& file);

    // A JPEG file's marker segments before its first scan, each as its bytes.
    std::vector<juce::MemoryBlock> jpegHeaderSegments (const juce::File& file);

    // Of those, the application and comment segments (APP0..APP15, COM), in order.
    std::vector<juce::MemoryBlock> jpegMetadataSegments (const juce::File& file);

    void writeImage (const juce::File& file, const juce::Image& image, ochrella::imaging::ImageFileIO::Format format);

    // A photo as a camera stores it: turned (Orientation 6), with EXIF, XMP,
    // IPTC, an EXIF thumbnail and an ICC profile.
    void writeCameraJpeg (const juce::File& file);

    // Everything a run said, and how it ended.
    struct CliRunResult
    {
        int status = -1;
        juce::String out, err;
    };

    CliRunResult runCli (const juce::StringArray& args, bool showProgress = false);

    juce::StringArray namesIn (const juce::File& folder);
}
