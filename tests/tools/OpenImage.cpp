// Opens one image as the program does and says what came of it, for the
// memory scenarios that measure a decode's peak resident size from outside:
//
//   ochrella_open_image FILE [own|shown] [MEMORY_LIMIT_BYTES]
//
// prints "opened W x H" or the reason, and on a second line the bytes
// ImageFileIO::memoryToOpen works out beforehand; exits 0 when it opened.
#include "imaging/formats/ImageFileIO.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ochrella::imaging;

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FILE [own|shown] [MEMORY_LIMIT_BYTES]\n", argv[0]);
        return 2;
    }

    const std::filesystem::path file (argv[1]);
    const auto depth = argc > 2 && std::strcmp (argv[2], "shown") == 0 ? ImageFileIO::Depth::eightBits
                                                                       : ImageFileIO::Depth::deep;

    if (argc > 3)
        ImageFileIO::setMemoryLimit (std::strtoll (argv[3], nullptr, 10));

    const auto estimate = ImageFileIO::memoryToOpen (file, depth);
    const auto photo = ImageFileIO::read (file, depth);
    const bool opened = photo.image.isValid() || photo.deep.isValid();

    if (opened)
        std::printf ("opened %d x %d\n", photo.image.isValid() ? photo.image.getWidth() : photo.deep.width,
                     photo.image.isValid() ? photo.image.getHeight() : photo.deep.height);
    else
        std::printf ("%s\n", photo.error.toRawUTF8());

    std::printf ("%lld\n", (long long) estimate);
    return opened ? 0 : 1;
}
