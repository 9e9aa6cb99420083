/*
 * Keeps decoded photos in a vector ordered from least to most recently used, with one entry at
 * most for a file. find compares the entry's stamp with the disk and moves a hit to the back;
 * insert replaces the file's old entry, appends the new one and trims from the front. The memory
 * held is summed afresh from the pixel buffers when needed, so there is no running total to keep
 * in step.
 */
#include "window/background/PhotoCache.h"

#include <sys/stat.h>

using namespace ochrella::imaging;

namespace ochrella::window
{

namespace
{
    juce::int64 bytesOf (const juce::Image& image)
    {
        if (! image.isValid())
            return 0;

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // The stride includes row padding: a 5-pixel RGB row padded to 16 bytes counts as 16, not
        // 15.
        return (juce::int64) data.lineStride * data.height;
    }
}

FileStamp FileStamp::of (const juce::File& file)
{
    FileStamp stamp;
    struct stat info {};

    // A file that cannot be examined gets the default stamp. Two such stamps are equal, so a kept
    // failure to load a missing file stays valid until the file appears.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;

    stamp.exists = true;
    stamp.size = (juce::int64) info.st_size;
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    stamp.modifiedNanoseconds = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    stamp.device = (juce::uint64) info.st_dev;
    stamp.inode = (juce::uint64) info.st_ino;
    return stamp;
}

bool FileStamp::operator== (const FileStamp& other) const noexcept
{
    return exists == other.exists && size == other.size && modifiedNanoseconds == other.modifiedNanoseconds
        && device == other.device && inode == other.inode;
}

juce::int64 DecodedPhoto::bytes() const
{
    // The fitted image may be the loaded one itself when it is small.
    const bool shared = fitted.getPixelData() == loaded.image.getPixelData();
    return bytesOf (loaded.image) + (shared ? 0 : bytesOf (fitted));
}

//==============================================================================
PhotoCache::PhotoCache (int maxPhotosToKeep, juce::int64 maxBytesToKeep)
    : maxPhotos (maxPhotosToKeep), maxBytes (maxBytesToKeep)
{
}

const DecodedPhoto* PhotoCache::find (const juce::File& file)
{
    for (auto it = photos.begin(); it != photos.end(); ++it)
    {
        if (it->file != file)
            continue;

        if (it->stamp != FileStamp::of (file))
        {
            // Erasing invalidates the iterator, so the loop must end here.
            photos.erase (it);
            return nullptr;
        }

        // Now the most recently used.
        std::rotate (it, it + 1, photos.end());
        // With photos A, B, C, a hit on A leaves B, C, A. The pointer leads into the vector, so it
        // holds only until the cache next changes.
        return &photos.back();
    }

    return nullptr;
}

void PhotoCache::insert (DecodedPhoto photo)
{
    // The older decode goes even when the new one is then refused for its size.
    forget (photo.file);

    if (photo.bytes() > maxBytes || maxPhotos <= 0)
        return;

    photos.push_back (std::move (photo));
    trim();
}

void PhotoCache::keepOnly (const juce::Array<juce::File>& files)
{
    photos.erase (std::remove_if (photos.begin(), photos.end(),
                                  [&] (const DecodedPhoto& p) { return ! files.contains (p.file); }),
                  photos.end());
}

void PhotoCache::forget (const juce::File& file)
{
    photos.erase (std::remove_if (photos.begin(), photos.end(),
                                  [&] (const DecodedPhoto& p) { return p.file == file; }),
                  photos.end());
}

juce::int64 PhotoCache::bytesHeld() const
{
    juce::int64 total = 0;

    for (auto& p : photos)
        total += p.bytes();

    return total;
}

// Unlike find, this neither checks the disk nor changes the order of use.
bool PhotoCache::contains (const juce::File& file) const
{
    return std::any_of (photos.begin(), photos.end(), [&] (const DecodedPhoto& p) { return p.file == file; });
}

void PhotoCache::trim()
{
    // With a bound of three, a fourth photo pushes out the first. The newcomer at the back
    // survives, as insert has already refused a photo that breaks the memory bound alone.
    while (! photos.empty() && ((int) photos.size() > maxPhotos || bytesHeld() > maxBytes))
        photos.erase (photos.begin());
}

} // namespace ochrella::window
