#pragma once

#include "imaging/formats/ImageFileIO.h"
#include "imaging/colour/PhotoColourSpace.h"

namespace ochrella::window
{

// What a file is on disk right now: a cached decode is used only while its
// file still has the same stamp. The inode catches a file replaced by a
// rename within the same clock tick, which size and time alone can miss.
struct FileStamp
{
    bool exists = false;
    juce::int64 size = 0, modifiedNanoseconds = 0;
    juce::uint64 device = 0, inode = 0;

    static FileStamp of (const juce::File& file);

    bool operator== (const FileStamp& other) const noexcept;
    bool operator!= (const FileStamp& other) const noexcept   { return ! operator== (other); }
};

// A decoded photo with what is derived from it off the message thread.
struct DecodedPhoto
{
    juce::File file;
    FileStamp stamp;                  // taken before the file was read
    imaging::ImageFileIO::LoadResult loaded;   // the image, or why there is none
    juce::Image fitted;               // the image reduced to fitBox's size (invalid: not made)
    juce::Rectangle<int> fitBox;
    // The colour space a white balance works in (its ICC profile's, sRGB without one).
    imaging::PhotoColourSpace colourSpace = imaging::PhotoColourSpace::srgbSpace();

    // Memory the pixels take.
    juce::int64 bytes() const;
};

// The few decoded photos kept for quick steps: a count and a memory bound,
// the least recently used going first. A photo larger than the whole memory
// bound is never kept. For use on one thread (the message thread).
class PhotoCache
{
public:
    PhotoCache (int maxPhotos, juce::int64 maxBytes);

    // The photo of file when it is kept and the file is unchanged on disk;
    // a photo whose file changed is dropped. Null when there is none.
    const DecodedPhoto* find (const juce::File& file);

    // Keeps photo (replacing an older decode of the same file), then drops
    // the least recently used ones until both bounds hold.
    void insert (DecodedPhoto photo);

    // Drops every photo whose file is not in files.
    void keepOnly (const juce::Array<juce::File>& files);

    void forget (const juce::File& file);
    void clear()                                      { photos.clear(); }

    int size() const noexcept                         { return (int) photos.size(); }
    juce::int64 bytesHeld() const;
    bool contains (const juce::File& file) const;

    int getMaxPhotos() const noexcept                 { return maxPhotos; }
    juce::int64 getMaxBytes() const noexcept          { return maxBytes; }

private:
    void trim();

    const int maxPhotos;
    const juce::int64 maxBytes;
    std::vector<DecodedPhoto> photos;   // most recently used last

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhotoCache)
};

} // namespace ochrella::window
