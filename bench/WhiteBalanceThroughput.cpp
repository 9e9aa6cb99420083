// The full-size white balance and channel offsets of a photo, timed on its
// decoded picture in memory (scripts/bench-white-balance-vips.sh sets it
// beside vips doing the same per-pixel work).
//
//   ochrella_white_balance_throughput --matrix KELVIN TINT
//       prints the adaptation in linear sRGB as a vips matrix file
//   ochrella_white_balance_throughput KELVIN TINT RUNS PHOTO
//       balances and shifts PHOTO (8-bit, or 16-bit read deep) RUNS times
//       and prints each run's milliseconds, then the threads it used

#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/work/ThreadBudget.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ochrella::imaging;

namespace
{
constexpr double red = 5.0, green = -3.0, blue = 8.0;

int printMatrix (const WhiteBalance& balance)
{
    const WhiteBalanceKernel kernel (balance, PhotoColourSpace::srgbSpace());
    std::printf ("3 3\n");

    for (const auto& row : kernel.adaptation().rows)
        std::printf ("%.9g %.9g %.9g\n", row[0], row[1], row[2]);

    return 0;
}

template <typename Run>
void time (int runs, Run&& run)
{
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf ("%.2f\n", took.count());
    }
}
}

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--matrix") == 0)
        return printMatrix ({ std::atof (argv[2]), std::atof (argv[3]) });

    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s --matrix KELVIN TINT | KELVIN TINT RUNS PHOTO\n", argv[0]);
        return 2;
    }

    const WhiteBalance balance { std::atof (argv[1]), std::atof (argv[2]) };
    const int runs = std::atoi (argv[3]);
    const WhiteBalanceKernel kernel (balance, PhotoColourSpace::srgbSpace());
    const auto photo = ImageFileIO::read (argv[4], ImageFileIO::Depth::deep);

    if (photo.deep.isValid())
    {
        // Each run on a fresh copy, made before the clock starts.
        for (int i = 0; i < runs; ++i)
        {
            auto samples = photo.deep;
            time (1, [&] { ColourAdjust::applyShift (samples, red, green, blue, kernel); });
        }
    }
    else if (photo.image.isValid())
    {
        const auto result = ColourAdjust::newImageLike (photo.image);
        time (runs, [&] { ColourAdjust::applyShift (photo.image, result, red, green, blue, kernel); });
    }
    else
    {
        std::fprintf (stderr, "%s: %s\n", argv[4], photo.error.toRawUTF8());
        return 1;
    }

    std::printf ("threads %d\n", ThreadBudget::perPhoto());
    return 0;
}
