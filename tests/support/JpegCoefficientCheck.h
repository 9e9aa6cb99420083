#pragma once

// The check every JPEG shifted without re-compression must pass, made with
// libjpeg-turbo's own decoder: the result holds exactly the source's
// quantised coefficients, each component's DC moved by its delta. Shared by
// the tests and the fuzz target.
#include <array>
#include <string>
#include <vector>

namespace JpegCoefficientCheck
{
    struct Component
    {
        int id = 0, h = 0, v = 0, widthInBlocks = 0, heightInBlocks = 0;
        std::vector<int> quantTable;       // 64 entries, natural order
        std::vector<short> coefficients;   // 64 per block, row by row
    };

    struct Coefficients
    {
        bool read = false;           // false: the library gave up
        int warnings = 0;            // what it said on the way (damage, stray bytes)
        int damageWarnings = 0;      // of them, those that say the compressed data are damaged
        int width = 0, height = 0, colourSpace = 0, restartInterval = 0;
        bool progressive = false;
        std::vector<Component> components;
    };

    Coefficients read (const void* data, size_t size);

    // Empty when shifted is source with component c's DC coefficients moved
    // by deltas[c] and everything else equal; else what differs first.
    std::string compare (const Coefficients& source, const Coefficients& shifted, const std::array<int, 4>& deltas);
}
