// How well Auto's estimators find the light a photo was taken under, and
// how fast.
//
// Each photo (made 512 pixels on its longer side, the picture every figure
// here is measured on) is cast by changing the light, in linear light: von
// Kries in Hunt-Pointer-Estevez cones from D65 to the light's white, the
// exposure lowered by the cast white's brightest channel so that what was
// not clipped stays unclipped, and encoded as 8-bit sRGB. Each estimator
// then estimates the light, and the cast photo is adapted to D65 with CAT16
// from a white part of the way from D65 to that light (the estimator's
// proposed share, or --share S), or left as it is where the estimate
// abstains. Scores: the mean
// CIEDE2000 over a photo's pixels against the uncast photo at the same
// exposure, before and after Auto, the median over the photos; and the
// share of uncast photos that Auto leaves within 1.0 of themselves.
//
//   ochrella_white_balance_auto [--share S] PHOTO...
//
// scripts/bench-white-balance-auto.sh builds it and runs it on its photos.

#include "BenchPhotos.h"

#include "imaging/analysis/ReducedLinearCopy.h"
#include "imaging/analysis/WhiteBalanceEstimate.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/ColourDifference.h"
#include "imaging/colour/CorrelatedColourTemperature.h"
#include "imaging/colour/LinearSrgb.h"
#include "imaging/colour/TransferCurve.h"

#include <lcms2.h>

#if OCHRELLA_BENCH_OPENCV
#include <opencv2/xphoto/white_balance.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace ochrella::imaging;

namespace
{
using Method = WhiteBalanceEstimate::Method;
using Light = CorrelatedColourTemperature::Light;

constexpr int benchSide = 512;
constexpr Method methods[] = { Method::greyWorld, Method::shadesOfGrey, Method::greyEdge, Method::brightPixels };

// Built with OpenCV's xphoto (Debian's libopencv-contrib-dev), a fifth
// column: its LearningBasedWB (its built-in model), judged by the same rules.
constexpr bool withOpenCv = OCHRELLA_BENCH_OPENCV != 0;
constexpr size_t columnCount = std::size (methods) + (withOpenCv ? 1 : 0);

const char* columnName (size_t m)
{
    return m < std::size (methods) ? WhiteBalanceEstimate::nameOf (methods[m]) : "OpenCV LearningBasedWB";
}

struct Cast
{
    const char* name;
    std::optional<Light> light;   // nothing: the photo as it is
};

const Cast casts[] = {
    { "none", std::nullopt },
    { "2700 K", Light { 2700.0, 0.0 } },
    { "3200 K", Light { 3200.0, 0.0 } },
    { "4300 K", Light { 4300.0, 0.0 } },
    { "5000 K, tint +12", Light { 5000.0, 0.012 } },
    { "5000 K, tint -12", Light { 5000.0, -0.012 } },
    { "7500 K", Light { 7500.0, 0.0 } },
    { "10000 K", Light { 10000.0, 0.0 } },
};
constexpr size_t castCount = std::size (casts);

const TransferCurve& srgb()
{
    static const TransferCurve curve;
    return curve;
}

// 8-bit sRGB, interleaved R G B.
struct Picture
{
    int width = 0, height = 0;
    std::vector<juce::uint8> rgb;

    size_t pixels() const noexcept { return (size_t) width * (size_t) height; }
};

Picture pictureOf (const juce::Image& image)
{
    Picture p { image.getWidth(), image.getHeight(), {} };
    p.rgb.resize (p.pixels() * 3);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    auto* out = p.rgb.data();

    for (int y = 0; y < p.height; ++y)
    {
        const auto* line = data.getLinePointer (y);

        for (int x = 0; x < p.width; ++x, line += data.pixelStride)
        {
            *out++ = line[juce::PixelRGB::indexR];
            *out++ = line[juce::PixelRGB::indexG];
            *out++ = line[juce::PixelRGB::indexB];
        }
    }

    return p;
}

juce::Image imageOf (const Picture& p)
{
    juce::Image image (juce::Image::RGB, p.width, p.height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const auto* in = p.rgb.data();

    for (int y = 0; y < p.height; ++y)
    {
        auto* line = data.getLinePointer (y);

        for (int x = 0; x < p.width; ++x, line += data.pixelStride, in += 3)
        {
            line[juce::PixelRGB::indexR] = in[0];
            line[juce::PixelRGB::indexG] = in[1];
            line[juce::PixelRGB::indexB] = in[2];
        }
    }

    return image;
}

// Every pixel through a matrix in linear light, scaled, and encoded again.
Picture transformed (const Picture& p, const Matrix3& m, double exposure)
{
    Picture out { p.width, p.height, std::vector<juce::uint8> (p.rgb.size()) };

    for (size_t i = 0; i < p.rgb.size(); i += 3)
    {
        const auto linear = m * Matrix3::Vector { srgb().linear (0, p.rgb[i]), srgb().linear (1, p.rgb[i + 1]), srgb().linear (2, p.rgb[i + 2]) };

        for (size_t c = 0; c < 3; ++c)
            out.rgb[i + c] = srgb().encode8 ((int) c, (float) (linear[c] * exposure));
    }

    return out;
}

struct ProfileCloser
{
    void operator() (void* p) const noexcept { cmsCloseProfile (p); }
};
struct TransformDeleter
{
    void operator() (void* t) const noexcept { cmsDeleteTransform (t); }
};

// 8-bit sRGB to Lab (D50, ICC's connection space), by lcms2.
class LabOfSrgb
{
public:
    LabOfSrgb()
    {
        const std::unique_ptr<void, ProfileCloser> lab (cmsCreateLab4Profile (nullptr)), rgb (cmsCreate_sRGBProfile());
        transform.reset (cmsCreateTransform (rgb.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
    }

    bool isValid() const noexcept { return transform != nullptr; }

    std::vector<Matrix3::Vector> of (const Picture& p) const
    {
        std::vector<Matrix3::Vector> lab (p.pixels());
        cmsDoTransform (transform.get(), p.rgb.data(), lab.data(), (cmsUInt32Number) p.pixels());
        return lab;
    }

private:
    std::unique_ptr<void, TransformDeleter> transform;
};

double meanDifference (const std::vector<Matrix3::Vector>& a, const std::vector<Matrix3::Vector>& b)
{
    double sum = 0.0;

    for (size_t i = 0; i < a.size(); ++i)
        sum += ColourDifference::ciede2000 (a[i], b[i]);

    return sum / (double) std::max<size_t> (1, a.size());
}

// One photo under one cast, corrected by one estimator: what the estimate
// measured, and the photo's difference from its uncast self if corrected.
struct Case
{
    double before = 0.0, corrected = 0.0;
    WhiteBalanceEstimate estimate;
};

struct Photo
{
    juce::String name;
    std::array<std::array<Case, columnCount>, castCount> cases;
};

#if OCHRELLA_BENCH_OPENCV
// OpenCV's estimate in place of the default method's, the other measures
// (spread, the four estimators' disagreement) kept. It is given the photo
// in linear light (16 bits), and its light is read back from the gains it
// applied.
WhiteBalanceEstimate learningBased (const Picture& p, const ReducedLinearCopy& copy)
{
    auto e = WhiteBalanceEstimate::of (copy);
    cv::Mat linear (p.height, p.width, CV_16UC3), balanced;

    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const auto* in = &p.rgb[((size_t) y * (size_t) p.width + (size_t) x) * 3];
            auto& out = linear.at<cv::Vec3w> (y, x);

            for (int c = 0; c < 3; ++c)   // OpenCV's order: blue, green, red
                out[2 - c] = (ushort) std::lround (65535.0 * srgb().linear (c, in[c]));
        }

    const auto wb = cv::xphoto::createLearningBasedWB();
    wb->setRangeMaxVal (65535);
    wb->balanceWhite (linear, balanced);
    std::array<double, 3> in {}, out {};

    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const auto& a = linear.at<cv::Vec3w> (y, x);
            const auto& b = balanced.at<cv::Vec3w> (y, x);

            if (std::max ({ b[0], b[1], b[2] }) >= 65535 || std::max ({ a[0], a[1], a[2] }) >= 65535)
                continue;

            for (int c = 0; c < 3; ++c)
            {
                in[(size_t) c] += a[2 - c];
                out[(size_t) c] += b[2 - c];
            }
        }

    Matrix3::Vector light;

    for (size_t c = 0; c < 3; ++c)
        light[c] = out[c] > 0.0 ? in[c] / out[c] : 0.0;   // the light is the inverse of the gains

    e.estimatedWhite.reset();
    e.estimatedLight.reset();

    if (std::min ({ light[0], light[1], light[2] }) > 0.0)
    {
        e.estimatedWhite = Chromaticity::xyOf (LinearSrgb::toXyz() * light);
        e.estimatedLight = CorrelatedColourTemperature::of (*e.estimatedWhite);
        const auto uv = Chromaticity::uvOf (*e.estimatedWhite), d65 = Chromaticity::uvOf (LinearSrgb::white());
        e.distanceFromD65 = std::hypot (uv.u - d65.u, uv.v - d65.v);
    }

    return e;
}
#else
WhiteBalanceEstimate learningBased (const Picture&, const ReducedLinearCopy& copy)
{
    return WhiteBalanceEstimate::of (copy);
}
#endif

Photo measure (const juce::String& name, const Picture& original, double share, const LabOfSrgb& lab)
{
    Photo photo { name, {} };

    for (size_t k = 0; k < castCount; ++k)
    {
        Matrix3 castMatrix;
        double exposure = 1.0;

        if (casts[k].light)
        {
            castMatrix = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez,
                                                                   CorrelatedColourTemperature::chromaticityOf (*casts[k].light));
            const auto white = castMatrix * Matrix3::Vector { 1.0, 1.0, 1.0 };
            exposure = std::min (1.0, 1.0 / std::max ({ white[0], white[1], white[2] }));
        }

        const auto target = casts[k].light ? transformed (original, Matrix3::identity(), exposure) : original;
        const auto cast = casts[k].light ? transformed (original, castMatrix, exposure) : original;
        const auto targetLab = lab.of (target);
        const double before = meanDifference (lab.of (cast), targetLab);
        const ReducedLinearCopy copy (imageOf (cast), srgb());

        for (size_t m = 0; m < columnCount; ++m)
        {
            auto& c = photo.cases[k][m];
            c.before = before;
            c.estimate = m < std::size (methods) ? WhiteBalanceEstimate::of (copy, methods[m]) : learningBased (cast, copy);

            if (c.estimate.estimatedWhite)
            {
                const auto white = WhiteBalanceEstimate::partWayFromD65 (*c.estimate.estimatedWhite, share);
                const auto correction = ChromaticAdaptation::toD65InLinearSrgb (ChromaticAdaptation::Method::cat16, white);
                c.corrected = meanDifference (lab.of (transformed (cast, correction, 1.0)), targetLab);
            }
            else
            {
                c.corrected = before;
            }
        }
    }

    return photo;
}

struct Thresholds
{
    double balanced = WhiteBalanceEstimate::balancedDistance, disagreement = WhiteBalanceEstimate::largestDisagreement;
};

// The difference after Auto with these thresholds in place of the built-in
// ones (the other reasons to abstain kept as they are).
double after (const Case& c, const Thresholds& t)
{
    const auto& e = c.estimate;
    const auto& l = e.estimatedLight;
    const bool beyondRange = ! l || l->kelvin < WhiteBalanceEstimate::lowestKelvin || l->kelvin > WhiteBalanceEstimate::highestKelvin;
    const bool abstains = e.spread < WhiteBalanceEstimate::smallestSpread || beyondRange || e.distanceFromD65 < t.balanced
                       || e.disagreement > t.disagreement || std::abs (l->duv) > WhiteBalanceEstimate::largestDuv;
    return abstains ? c.before : c.corrected;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

struct Summary
{
    std::array<double, castCount> before {}, after {};
    double castBefore = 0.0, castAfter = 0.0;   // the median over every cast photo
    double uncastWithinOne = 0.0;
};

Summary summarise (const std::vector<Photo>& photos, size_t m, const Thresholds& t)
{
    Summary s;
    std::vector<double> allBefore, allAfter;

    for (size_t k = 0; k < castCount; ++k)
    {
        std::vector<double> b, a;

        for (const auto& p : photos)
        {
            b.push_back (p.cases[k][m].before);
            a.push_back (after (p.cases[k][m], t));
        }

        s.before[k] = median (b);
        s.after[k] = median (a);

        if (k == 0)
        {
            s.uncastWithinOne = (double) std::count_if (a.begin(), a.end(), [] (double e) { return e <= 1.0; }) / (double) a.size();
        }
        else
        {
            allBefore.insert (allBefore.end(), b.begin(), b.end());
            allAfter.insert (allAfter.end(), a.begin(), a.end());
        }
    }

    s.castBefore = median (allBefore);
    s.castAfter = median (allAfter);
    return s;
}

void printTables (const std::vector<Photo>& photos, double share)
{
    std::printf ("%d photos, %d pixels on the longer side. Median over the photos of the mean CIEDE2000 against the uncast photo,\n"
                 "before -> after Auto, correcting %.2f of the way to the estimated light (abstaining: balanced within %.3f uv\n"
                 "of D65, one colour below a spread of %.3f uv, where the estimators part by more than %.3f uv or where the\n"
                 "light lies more than %.3f off the Planckian locus):\n\n",
                 (int) photos.size(), benchSide, share, WhiteBalanceEstimate::balancedDistance, WhiteBalanceEstimate::smallestSpread,
                 WhiteBalanceEstimate::largestDisagreement, WhiteBalanceEstimate::largestDuv);
    std::printf ("| estimator |");

    for (size_t k = 1; k < castCount; ++k)
        std::printf (" %s |", casts[k].name);

    std::printf (" every cast: after / before | uncast left within 1.0 |\n|---|");

    for (size_t k = 1; k < castCount + 2; ++k)
        std::printf ("---|");

    std::printf ("\n");

    for (size_t m = 0; m < columnCount; ++m)
    {
        const auto s = summarise (photos, m, {});
        std::printf ("| %s |", columnName (m));

        for (size_t k = 1; k < castCount; ++k)
            std::printf (" %.2f -> %.2f |", s.before[k], s.after[k]);

        std::printf (" %.2f -> %.2f (%.2f) | %.0f %% |\n", s.castBefore, s.castAfter, s.castAfter / s.castBefore, 100.0 * s.uncastWithinOne);
    }
}

// What the two thresholds do, for each estimator.
void printThresholdSweep (const std::vector<Photo>& photos)
{
    const double disagreements[] = { 0.015, 0.02, 0.025, 0.03, 1.0 };
    std::printf ("\nEvery cast's median after / before, and uncast photos left within 1.0, by threshold:\n\n"
                 "| estimator | balanced within (uv) |");

    for (double d : disagreements)
        std::printf (" estimators part by more than %.3f |", d);

    std::printf ("\n|---|---|---|---|---|---|---|\n");

    for (size_t m = 0; m < columnCount; ++m)
        for (double b : { 0.0, 0.004, 0.006, 0.008, 0.010, 0.015, 0.020 })
        {
            std::printf ("| %s | %.3f |", columnName (m), b);

            for (double d : disagreements)
            {
                const auto s = summarise (photos, m, { b, d });
                std::printf (" %.2f, %.0f %% |", s.castAfter / s.castBefore, 100.0 * s.uncastWithinOne);
            }

            std::printf ("\n");
        }
}

void printPhotos (const std::vector<Photo>& photos)
{
    const auto m = (size_t) (std::find (std::begin (methods), std::end (methods), WhiteBalanceEstimate::defaultMethod) - std::begin (methods));
    std::printf ("\nPer photo (%s): uncast, its estimated light, its distance from D65 (uv), the pixels' spread and the\n"
                 "estimators' disagreement (uv), its difference after Auto; at 3200 K, before -> after and the temperature proposed\n\n",
                 WhiteBalanceEstimate::nameOf (methods[m]));
    std::printf ("| photo | uncast: light (K, Duv) | distance | spread | disagreement | after | 3200 K: before -> after | proposed |\n"
                 "|---|---|---|---|---|---|---|---|\n");

    for (const auto& p : photos)
    {
        const auto& u = p.cases[0][m];
        const auto& w = p.cases[2][m];
        const auto& l = u.estimate.estimatedLight;
        std::printf ("| %s | %s | %.4f | %.4f | %.4f | %.2f | %.2f -> %.2f | %s |\n", p.name.toRawUTF8(),
                     l ? (juce::String (juce::roundToInt (l->kelvin)) + ", " + juce::String (l->duv, 4)).toRawUTF8() : "-", u.estimate.distanceFromD65,
                     u.estimate.spread, u.estimate.disagreement, after (u, {}), w.before, after (w, {}),
                     w.estimate.proposes() ? juce::String (juce::roundToInt (w.estimate.light->kelvin)).toRawUTF8()
                                           : w.estimate.abstention.toRawUTF8());
    }
}

// Milliseconds for the reduced copy of a 24 MP photo and each estimate on
// it, the fastest of five runs.
void printSpeed()
{
    const auto photo = BenchPhotos::make (6000, 4000, 7);
    using Clock = std::chrono::steady_clock;
    const auto fastest = [] (auto&& work) {
        double best = 1.0e9;

        for (int run = 0; run < 5; ++run)
        {
            const auto start = Clock::now();
            work();
            best = std::min (best, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        }

        return best;
    };

    std::optional<ReducedLinearCopy> copy;
    const double reduce = fastest ([&] { copy.emplace (photo, srgb()); });
    std::printf ("\nSpeed on a 6000 x 4000 photo (fastest of 5 runs): its reduced copy (%d x %d) %.1f ms", copy->getWidth(),
                 copy->getHeight(), reduce);

    for (auto m : methods)
    {
        const double estimate = fastest ([&] { juce::ignoreUnused (WhiteBalanceEstimate::of (*copy, m)); });
        std::printf ("; %s %.1f ms", WhiteBalanceEstimate::nameOf (m), estimate);
    }

    std::printf ("\n");
}
}   // namespace

int main (int argc, char** argv)
{
    const LabOfSrgb lab;

    if (! lab.isValid())
    {
        std::fprintf (stderr, "lcms2 made no transform from sRGB to Lab\n");
        return 1;
    }

    std::vector<Photo> photos;
    double share = WhiteBalanceEstimate::proposedShare;
    int first = 1;

    if (argc > 2 && juce::String (argv[1]) == "--share")
    {
        share = juce::String (argv[2]).getDoubleValue();
        first = 3;
    }

    for (int i = first; i < argc; ++i)
    {
        const juce::File file (juce::String::fromUTF8 (argv[i]));
        const auto image = juce::ImageFileFormat::loadFrom (file);

        if (! image.isValid())
        {
            std::fprintf (stderr, "%s: not a picture JUCE can read\n", argv[i]);
            return 1;
        }

        const double scale = (double) benchSide / std::max (image.getWidth(), image.getHeight());
        const auto small = image.rescaled (juce::roundToInt (image.getWidth() * scale), juce::roundToInt (image.getHeight() * scale),
                                           juce::Graphics::highResamplingQuality)
                               .convertedToFormat (juce::Image::RGB);
        photos.push_back (measure (file.getParentDirectory().getParentDirectory().getParentDirectory().getFileName() + "/" + file.getFileName(),
                                   pictureOf (small), share, lab));
    }

    if (! photos.empty())
    {
        printTables (photos, share);
        printThresholdSweep (photos);
        printPhotos (photos);
    }

    printSpeed();
    return 0;
}
