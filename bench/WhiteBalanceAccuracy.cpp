// How well one picked grey corrects a colour cast, by today's channel
// offsets and by a chromatic adaptation (CAT16, Bradford, and the very
// Hunt-Pointer-Estevez cones the casts are made in) in linear light, and by
// what --neutral-area does (the program's own measure and kernel, on one
// grey and, behind a tone curve, on three).
//
// The 24 patches of a ColorChecker (ArgyllCMS's reference Lab values,
// Debian's argyll-ref) are rendered as 8-bit sRGB, cast by changing the light
// (von Kries in Hunt-Pointer-Estevez cones, from D65 to the light's white,
// exposure lowered until no channel of the white patch clips), then
// corrected from one grey of the cast picture. Each correction is compared
// with the uncast patches at the same exposure: mean CIEDE2000 over the 24
// patches, and the largest chroma C*ab left in the six greys. A first row
// corrects the uncast chart itself: the spread across the picked greys
// there is what the chart's own greys, not quite neutral, leave to any
// correction that makes the picked one neutral.
//
//   ochrella_white_balance_accuracy [ColorChecker.cie]
//
// scripts/bench-white-balance.sh builds and runs it. Two more modes measure
// the corrections through the real ochrella-cli (scripts/bench-white-balance-cli.sh):
//
//   ochrella_white_balance_accuracy --write-casts DIR [ColorChecker.cie]
//     writes each cast, plain and behind the S-curve, as DIR/<name>.png (the
//     patches as squares of 24 pixels, 6 across, 4 down) and lists on
//     standard output, one line per picture, its name, the --neutral-area
//     of neutral 3.5, 5, 6.5 and 8, and today's offsets picked on those
//     greys as "red,green,blue" percentages;
//
//   ochrella_white_balance_accuracy --score DIR [ColorChecker.cie]
//     scores the results the script made: DIR/<correction>-<grey>/<name>_adjusted.png,
//     and DIR/greys3/<name>_adjusted.png, corrected on neutral 5, 8 and 3.5 at once.

#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/analysis/NeutralArea.h"
#include "imaging/analysis/NeutralPicker.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/ColourDifference.h"
#include "imaging/colour/CorrelatedColourTemperature.h"
#include "imaging/colour/LinearSrgb.h"
#include "imaging/colour/TransferCurve.h"
#include "imaging/formats/ImageFileIO.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ochrella::imaging;

namespace
{
using Rgb8 = std::array<juce::uint8, 3>;
using Patches = std::vector<Rgb8>;
using Method = ChromaticAdaptation::Method;

// The greys in the chart's order (white 9.5 to black 2), and the ones a pick
// may land on (the white and the black clip too easily to be picked).
constexpr size_t firstGrey = 18, greyCount = 6;
constexpr size_t neutral8 = 19, neutral65 = 20, neutral5 = 21, neutral35 = 22;

struct Cast
{
    const char* name;
    CorrelatedColourTemperature::Light light;
};

const Cast casts[] = {
    { "2700 K", { 2700.0, 0.0 } },
    { "3200 K", { 3200.0, 0.0 } },
    { "4300 K", { 4300.0, 0.0 } },
    { "5000 K, tint +12 (green)", { 5000.0, 0.012 } },
    { "5000 K, tint -12 (magenta)", { 5000.0, -0.012 } },
    { "7500 K", { 7500.0, 0.0 } },
    { "10000 K", { 10000.0, 0.0 } },
};

struct ProfileCloser
{
    void operator() (void* p) const noexcept { cmsCloseProfile (p); }
};
struct TransformDeleter
{
    void operator() (void* t) const noexcept { cmsDeleteTransform (t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// The reference Lab (D50) of each patch, in the file's order.
std::vector<Matrix3::Vector> readChart (const char* path)
{
    std::vector<Matrix3::Vector> lab;
    cmsHANDLE it8 = cmsIT8LoadFromFile (nullptr, path);

    if (it8 == nullptr)
        return lab;

    const int count = (int) cmsIT8GetPropertyDbl (it8, "NUMBER_OF_SETS");

    for (int i = 0; i < count; ++i)
    {
        char name[1024] = {};   // lcms2 fills a buffer of its own MAXSTR (1024)
        cmsIT8GetPatchName (it8, i, name);
        lab.push_back ({ cmsIT8GetDataDbl (it8, name, "LAB_L"), cmsIT8GetDataDbl (it8, name, "LAB_A"),
                         cmsIT8GetDataDbl (it8, name, "LAB_B") });
    }

    cmsIT8Free (it8);
    return lab;
}

// Lab (D50, as ICC's connection space) and 8-bit sRGB, both ways, by lcms2.
class LabAndSrgb
{
public:
    LabAndSrgb()
    {
        const Profile lab (cmsCreateLab4Profile (nullptr)), srgb (cmsCreate_sRGBProfile());
        toSrgb.reset (cmsCreateTransform (lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE));
        toLab.reset (cmsCreateTransform (srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE));
    }

    bool isValid() const noexcept { return toSrgb != nullptr && toLab != nullptr; }

    Rgb8 srgbOf (const Matrix3::Vector& lab) const
    {
        double rgb[3];
        cmsDoTransform (toSrgb.get(), lab.data(), rgb, 1);
        Rgb8 out;

        for (size_t c = 0; c < 3; ++c)
            out[c] = (juce::uint8) juce::jlimit (0L, 255L, std::lround (rgb[c] * 255.0));

        return out;
    }

    Matrix3::Vector labOf (const Rgb8& rgb) const
    {
        const double values[3] = { rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0 };
        Matrix3::Vector lab;
        cmsDoTransform (toLab.get(), values, lab.data(), 1);
        return lab;
    }

private:
    Transform toSrgb, toLab;
};

const TransferCurve& srgbCurve()
{
    static const TransferCurve curve;
    return curve;
}

Matrix3::Vector linearOf (const Rgb8& rgb)
{
    return { srgbCurve().linear (0, rgb[0]), srgbCurve().linear (1, rgb[1]), srgbCurve().linear (2, rgb[2]) };
}

Rgb8 encoded (const Matrix3::Vector& linear)
{
    return { srgbCurve().encode8 (0, (float) linear[0]), srgbCurve().encode8 (1, (float) linear[1]),
             srgbCurve().encode8 (2, (float) linear[2]) };
}

Patches transformed (const Patches& patches, const Matrix3& m, double exposure = 1.0)
{
    Patches out;

    for (const auto& p : patches)
    {
        auto linear = m * linearOf (p);

        for (auto& v : linear)
            v *= exposure;

        out.push_back (encoded (linear));
    }

    return out;
}

// The exposure at which the cast white patch's brightest channel stays
// below 255.
double exposureFor (const Patches& reference, const Matrix3& cast)
{
    const auto white = cast * linearOf (reference[firstGrey]);
    const double brightest = std::max ({ white[0], white[1], white[2] });
    const double limit = srgbCurve().linear (0, 254);
    return brightest > limit ? limit / brightest : 1.0;
}

// (a) today's rule: each channel shifted so that the picked grey's mean
// becomes the grey of its own mean.
Patches correctedByOffsets (const Patches& cast, size_t picked)
{
    Histogram::Counts counts {};
    constexpr juce::uint32 pixels = 81;

    for (size_t c = 0; c < 3; ++c)
        counts[c][cast[picked][c]] = pixels;

    const auto pick = NeutralPicker::fromCounts (counts, pixels);
    Patches out;

    std::array<std::array<juce::uint8, 256>, 3> tables;

    for (size_t c = 0; c < 3; ++c)
        tables[c] = ColourAdjust::channelTable (pick.percentages[c]);

    for (const auto& p : cast)
        out.push_back ({ tables[0][p[0]], tables[1][p[1]], tables[2][p[2]] });

    return out;
}

// (b), (c): a chromatic adaptation from the picked grey's white to D65.
Patches correctedByAdaptation (const Patches& cast, size_t picked, Method method)
{
    const auto white = LinearSrgb::toXyz() * linearOf (cast[picked]);
    return transformed (cast, ChromaticAdaptation::toD65InLinearSrgb (method, white));
}

struct Score
{
    double meanDeltaE = 0.0, greysChroma = 0.0;
};

std::optional<Patches> correctedByAreas (const Patches& cast, const std::vector<size_t>& greys);

Score scoreOf (const Patches& corrected, const Patches& target, const LabAndSrgb& lab)
{
    Score s;

    for (size_t i = 0; i < corrected.size(); ++i)
    {
        const auto l = lab.labOf (corrected[i]);
        s.meanDeltaE += ColourDifference::ciede2000 (l, lab.labOf (target[i])) / (double) corrected.size();

        if (i >= firstGrey && i < firstGrey + greyCount)
            s.greysChroma = std::max (s.greysChroma, ColourDifference::chroma (l));
    }

    return s;
}

// The corrections compared: today's offsets, an adaptation by CAT16,
// Bradford or the cones the casts are made in, and what --neutral-area
// itself does (the program's own measure and kernel).
enum Correction
{
    offsets,
    cat16,
    bradford,
    huntPointerEstevez,
    areas,
    corrections
};

struct Row
{
    Score onNeutral5[corrections];
    double spread[corrections] {};   // of the mean CIEDE2000 across the picked greys
    std::optional<Score> threeGreys;  // --neutral-area on neutral 5, 8 and 3.5
};

// A camera's contrast curve on the encoded values (a sigmoid through mid
// grey, the same for the reference and the cast): it bakes the cast in
// before a curve that no correction in linear sRGB knows about.
Patches toneMapped (const Patches& patches)
{
    const auto curve = [] (juce::uint8 v) {
        const double e = v / 255.0, a = std::pow (e, 1.4), b = std::pow (1.0 - e, 1.4);
        return (juce::uint8) std::lround (255.0 * a / (a + b));
    };

    Patches out;

    for (const auto& p : patches)
        out.push_back ({ curve (p[0]), curve (p[1]), curve (p[2]) });

    return out;
}

enum class Rendering
{
    plain,
    toneCurve
};

// A cast chart and what its correction should give: the uncast patches at
// the same exposure, rendered the same way.
struct CastChart
{
    Patches cast, target;
};

CastChart castChart (const Patches& reference, const Cast& cast, Rendering rendering)
{
    const auto castMatrix = ChromaticAdaptation::fromD65InLinearSrgb (Method::huntPointerEstevez,
                                                                      CorrelatedColourTemperature::chromaticityOf (cast.light));
    const double exposure = exposureFor (reference, castMatrix);
    CastChart chart { transformed (reference, castMatrix, exposure), transformed (reference, Matrix3::identity(), exposure) };

    if (rendering == Rendering::toneCurve)
    {
        chart.cast = toneMapped (chart.cast);
        chart.target = toneMapped (chart.target);
    }

    return chart;
}

Row measure (const Patches& reference, const Cast* cast, Rendering rendering, const LabAndSrgb& lab)
{
    const auto [castPatches, target] = cast != nullptr ? castChart (reference, *cast, rendering)
                                                       : CastChart { reference, reference };

    const auto correct = [&] (int correction, size_t picked) -> std::optional<Score> {
        switch (correction)
        {
            case offsets: return scoreOf (correctedByOffsets (castPatches, picked), target, lab);
            case cat16: return scoreOf (correctedByAdaptation (castPatches, picked, Method::cat16), target, lab);
            case bradford: return scoreOf (correctedByAdaptation (castPatches, picked, Method::bradford), target, lab);
            case huntPointerEstevez:
                return scoreOf (correctedByAdaptation (castPatches, picked, Method::huntPointerEstevez), target, lab);
            default: break;
        }

        const auto corrected = correctedByAreas (castPatches, { picked });
        return corrected.has_value() ? std::optional<Score> (scoreOf (*corrected, target, lab)) : std::nullopt;
    };

    Row row;

    for (int correction = 0; correction < corrections; ++correction)
    {
        double lowest = 1.0e9, highest = 0.0;

        for (size_t picked : { neutral35, neutral5, neutral65, neutral8 })
        {
            const auto score = correct (correction, picked);

            if (! score.has_value())
                continue;

            lowest = std::min (lowest, score->meanDeltaE);
            highest = std::max (highest, score->meanDeltaE);

            if (picked == neutral5)
                row.onNeutral5[correction] = *score;
        }

        row.spread[correction] = highest - lowest;
    }

    if (const auto three = correctedByAreas (castPatches, { neutral5, neutral8, neutral35 }))
        row.threeGreys = scoreOf (*three, target, lab);

    return row;
}

void printTable (const Patches& reference, Rendering rendering, const LabAndSrgb& lab)
{
    if (rendering == Rendering::toneCurve)
    {
        std::printf ("\nThe same casts rendered with a camera-like S-curve after the cast (the reference too); --neutral-area\n"
                     "as the program measures and applies it, on neutral 5 and on neutral 5, 8 and 3.5 at once:\n\n");
        std::printf ("| light of the cast | today's offsets | one --neutral-area | three | three / one |\n");
        std::printf ("|---|---|---|---|---|\n");

        for (const auto& cast : casts)
        {
            const auto row = measure (reference, &cast, rendering, lab);
            const auto& one = row.onNeutral5[areas];
            char three[64] = "refused";

            if (row.threeGreys.has_value())
                std::snprintf (three, sizeof (three), "%.2f (%.1f) | %.2f", row.threeGreys->meanDeltaE,
                               row.threeGreys->greysChroma, row.threeGreys->meanDeltaE / one.meanDeltaE);

            std::printf ("| %s | %.1f (%.1f) | %.2f (%.1f) | %s |\n", cast.name, row.onNeutral5[offsets].meanDeltaE,
                         row.onNeutral5[offsets].greysChroma, one.meanDeltaE, one.greysChroma, three);
        }

        return;
    }

    std::printf ("Picked: neutral 5. Mean CIEDE2000 over the 24 patches (largest chroma C*ab of the six greys);\n"
                 "spread: the mean CIEDE2000's range across picks on neutral 3.5, 5, 6.5 and 8. HPE: an adaptation in\n"
                 "the very cones the casts are made in. The chart's own greys, uncast, have chroma up to %.1f.\n\n",
                 scoreOf (reference, reference, lab).greysChroma);
    std::printf ("| light of the cast | today's offsets | CAT16 | Bradford | HPE | --neutral-area "
                 "| spread: offsets / CAT16 / Bradford / HPE / --neutral-area |\n");
    std::printf ("|---|---|---|---|---|---|---|\n");

    std::vector<const Cast*> rows { nullptr };

    for (const auto& cast : casts)
        rows.push_back (&cast);

    for (const auto* cast : rows)
    {
        const auto row = measure (reference, cast, rendering, lab);
        std::printf ("| %s |", cast != nullptr ? cast->name : "none (the uncast chart)");

        for (const auto& score : row.onNeutral5)
            std::printf (" %.2f (%.1f) |", score.meanDeltaE, score.greysChroma);

        std::printf (" %.2f / %.2f / %.2f / %.2f / %.2f |\n", row.spread[offsets], row.spread[cat16], row.spread[bradford],
                     row.spread[huntPointerEstevez], row.spread[areas]);
    }
}
//==============================================================================
// The charts as pictures for ochrella-cli, and its results scored.
constexpr int patchSide = 24, across = 6, down = 4;
constexpr size_t pickedGreys[] = { neutral35, neutral5, neutral65, neutral8 };
const char* const pickedGreyNames[] = { "3.5", "5", "6.5", "8" };

// A file name for a cast: "plain-5000K-tint+12".
std::string nameOf (const Cast& cast, Rendering rendering)
{
    char name[64];
    std::snprintf (name, sizeof (name), "%s-%.0fK", rendering == Rendering::plain ? "plain" : "curve", cast.light.kelvin);
    std::string result (name);

    if (cast.light.duv != 0.0)
    {
        std::snprintf (name, sizeof (name), "-tint%+.0f", cast.light.duv * 1000.0);
        result += name;
    }

    return result;
}

juce::Rectangle<int> squareOf (size_t patch)
{
    return { (int) (patch % across) * patchSide, (int) (patch / across) * patchSide, patchSide, patchSide };
}

// The middle of a patch, clear of its edges.
juce::Rectangle<int> areaOf (size_t patch)
{
    return squareOf (patch).reduced (4);
}

juce::Image pictureOf (const Patches& patches)
{
    juce::Image image (juce::Image::RGB, across * patchSide, down * patchSide, false);

    for (size_t i = 0; i < patches.size(); ++i)
        image.clear (squareOf (i), juce::Colour (patches[i][0], patches[i][1], patches[i][2]));

    return image;
}

bool writeChart (const Patches& patches, const std::string& file)
{
    juce::MemoryBlock png;
    return ImageFileIO::encode (pictureOf (patches), ImageFileIO::Format::png, png) && juce::File (file).replaceWithData (png.getData(), png.getSize());
}

// Each patch's middle pixel.
Patches patchesOf (const juce::Image& image)
{
    Patches patches;

    for (size_t i = 0; i < (size_t) (across * down); ++i)
    {
        const auto c = image.getPixelAt (squareOf (i).getCentreX(), squareOf (i).getCentreY());
        patches.push_back ({ c.getRed(), c.getGreen(), c.getBlue() });
    }

    return patches;
}

// Each patch's middle pixel; empty when the file cannot be read.
Patches readChartPicture (const std::string& file)
{
    const auto photo = ImageFileIO::read (std::filesystem::path (file));

    if (! photo.image.isValid() || photo.image.getWidth() != across * patchSide || photo.image.getHeight() != down * patchSide)
        return {};

    return patchesOf (photo.image);
}

// What ochrella-cli's --neutral-area does to a chart, measured on the
// given greys: nothing when it refuses them.
std::optional<Patches> correctedByAreas (const Patches& cast, const std::vector<size_t>& greys)
{
    const auto picture = pictureOf (cast);
    std::vector<juce::Rectangle<int>> areas;

    for (const auto g : greys)
        areas.push_back (areaOf (g));

    const auto space = PhotoColourSpace::srgbSpace();
    const auto measured = NeutralArea::measureGreys (picture, areas, space);

    if (! measured.whiteBalance.has_value())
        return std::nullopt;

    const WhiteBalanceKernel kernel (*measured.whiteBalance, space, measured.curves);
    return patchesOf (ColourAdjust::adjust (picture, 0.0, 0.0, 0.0, kernel));
}

int writeCasts (const Patches& reference, const std::string& folder)
{
    for (const auto rendering : { Rendering::plain, Rendering::toneCurve })
    {
        for (const auto& cast : casts)
        {
            const auto name = nameOf (cast, rendering);
            const auto chart = castChart (reference, cast, rendering);

            if (! writeChart (chart.cast, folder + "/" + name + ".png"))
            {
                std::fprintf (stderr, "cannot write %s/%s.png\n", folder.c_str(), name.c_str());
                return 1;
            }

            std::printf ("%s", name.c_str());

            for (const auto grey : pickedGreys)
            {
                const auto a = areaOf (grey);
                std::printf (" %d,%d,%d,%d", a.getX(), a.getY(), a.getWidth(), a.getHeight());
            }

            for (const auto grey : pickedGreys)
            {
                Histogram::Counts counts {};

                for (size_t c = 0; c < 3; ++c)
                    counts[c][chart.cast[grey][c]] = 81;

                const auto pick = NeutralPicker::fromCounts (counts, 81);
                std::printf (" %d,%d,%d", pick.percentages[0], pick.percentages[1], pick.percentages[2]);
            }

            std::printf ("\n");
        }
    }

    return 0;
}

int scoreResults (const Patches& reference, const std::string& folder, const LabAndSrgb& lab)
{
    for (const auto rendering : { Rendering::plain, Rendering::toneCurve })
    {
        std::printf (rendering == Rendering::plain
                         ? "Through ochrella-cli, picked on neutral 5: mean CIEDE2000 over the 24 patches (largest chroma C*ab\n"
                           "of the six greys); spread: the mean CIEDE2000's range across picks on neutral 3.5, 5, 6.5 and 8.\n\n"
                         : "\nThe same casts rendered with a camera-like S-curve after the cast (the reference too):\n\n");
        std::printf ("| light of the cast | today's offsets (--red/--green/--blue) | --neutral-area | spread: offsets / --neutral-area "
                     "| three --neutral-area (5, 8, 3.5) |\n");
        std::printf ("|---|---|---|---|---|\n");

        for (const auto& cast : casts)
        {
            const auto name = nameOf (cast, rendering);
            const auto target = castChart (reference, cast, rendering).target;
            Score onNeutral5[2];
            double spread[2] {};
            std::string refused[2];

            for (int correction = 0; correction < 2; ++correction)
            {
                double lowest = 1.0e9, highest = 0.0;

                for (size_t g = 0; g < std::size (pickedGreys); ++g)
                {
                    const auto file = folder + "/" + (correction == 0 ? "offsets-" : "area-") + pickedGreyNames[g] + "/" + name + "_adjusted.png";
                    const auto corrected = readChartPicture (file);

                    // ochrella-cli refuses a grey it cannot trust: no result.
                    if (corrected.size() != target.size())
                    {
                        refused[correction] += std::string (refused[correction].empty() ? "" : ", ") + pickedGreyNames[g];
                        continue;
                    }

                    const auto score = scoreOf (corrected, target, lab);
                    lowest = std::min (lowest, score.meanDeltaE);
                    highest = std::max (highest, score.meanDeltaE);

                    if (pickedGreys[g] == neutral5)
                        onNeutral5[correction] = score;
                }

                spread[correction] = highest - lowest;
            }

            const auto threeGreys = readChartPicture (folder + "/greys3/" + name + "_adjusted.png");
            char three[64] = "refused";

            if (threeGreys.size() == target.size())
            {
                const auto score = scoreOf (threeGreys, target, lab);
                std::snprintf (three, sizeof (three), "%.2f (%.1f), %.2f x one grey's", score.meanDeltaE, score.greysChroma,
                               score.meanDeltaE / onNeutral5[1].meanDeltaE);
            }

            std::printf ("| %s | %.1f (%.1f) | %.2f (%.1f) | %.2f / %.2f%s%s%s | %s |\n", cast.name, onNeutral5[0].meanDeltaE,
                         onNeutral5[0].greysChroma, onNeutral5[1].meanDeltaE, onNeutral5[1].greysChroma, spread[0], spread[1],
                         refused[1].empty() ? "" : " (refused on neutral ", refused[1].c_str(), refused[1].empty() ? "" : ")", three);
        }
    }

    return 0;
}
}   // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 2 && (std::string (argv[1]) == "--write-casts" || std::string (argv[1]) == "--score")
                               ? argv[1]
                               : "";
    const int chartArgument = mode.empty() ? 1 : 3;
    const char* path = argc > chartArgument ? argv[chartArgument] : "/usr/share/color/argyll/ref/ColorChecker.cie";
    const auto chart = readChart (path);

    if (chart.size() != 24)
    {
        std::fprintf (stderr, "%s: not a ColorChecker's 24 Lab values (Debian's argyll-ref has one)\n", path);
        return 1;
    }

    const LabAndSrgb lab;

    if (! lab.isValid())
    {
        std::fprintf (stderr, "lcms2 made no transform between Lab and sRGB\n");
        return 1;
    }

    Patches reference;

    for (const auto& patch : chart)
        reference.push_back (lab.srgbOf (patch));

    if (mode == "--write-casts")
        return writeCasts (reference, argv[2]);

    if (mode == "--score")
        return scoreResults (reference, argv[2], lab);

    printTable (reference, Rendering::plain, lab);
    printTable (reference, Rendering::toneCurve, lab);
    return 0;
}
