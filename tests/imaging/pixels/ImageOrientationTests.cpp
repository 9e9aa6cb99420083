#include "imaging/pixels/ImageOrientation.h"
#include "TestHelpers.h"

using namespace ochrella::imaging;

namespace
{
// Six distinct colours, one per letter of a layout such as "ABC/DEF".
juce::Colour colourOf (char letter)
{
    switch (letter)
    {
        case 'A': return juce::Colour (230, 20, 20);
        case 'B': return juce::Colour (20, 230, 20);
        case 'C': return juce::Colour (20, 20, 230);
        case 'D': return juce::Colour (230, 230, 20);
        case 'E': return juce::Colour (230, 20, 230);
        default:  return juce::Colour (20, 230, 230);
    }
}

juce::Image imageOf (const juce::String& layout, juce::Image::PixelFormat format)
{
    const auto rows = juce::StringArray::fromTokens (layout, "/", {});
    juce::Image image (format, rows[0].length(), rows.size(), true);

    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].length(); ++x)
            image.setPixelAt (x, y, colourOf ((char) rows[y][x]));

    return image;
}

juce::String layoutOf (const juce::Image& image)
{
    juce::StringArray rows;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        juce::String row;

        for (int x = 0; x < image.getWidth(); ++x)
            for (char letter : juce::String ("ABCDEF"))
                if (image.getPixelAt (x, y) == colourOf (letter))
                    row += letter;

        rows.add (row);
    }

    return rows.joinIntoString ("/");
}
// The same layouts as 16-bit RGBA samples (each colour times 257, the
// alpha a different value per letter) and back.
DeepImage deepOf (const juce::String& layout)
{
    const auto image = imageOf (layout, juce::Image::RGB);
    DeepImage deep;
    deep.allocate (image.getWidth(), image.getHeight(), 4, 16);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            auto* p = deep.line (y) + 4 * x;
            p[0] = (juce::uint16) (c.getRed() * 257);
            p[1] = (juce::uint16) (c.getGreen() * 257);
            p[2] = (juce::uint16) (c.getBlue() * 257);
            p[3] = (juce::uint16) (c.getRed() + c.getGreen());
        }

    return deep;
}

juce::Image imageOf (const DeepImage& deep)
{
    juce::Image image (juce::Image::RGB, deep.width, deep.height, true);

    for (int y = 0; y < deep.height; ++y)
        for (int x = 0; x < deep.width; ++x)
        {
            const auto* p = deep.line (y) + 4 * x;

            if (p[3] == (p[0] + p[1]) / 257)   // the alpha travelled with its colour
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (p[0] / 257), (juce::uint8) (p[1] / 257),
                                                      (juce::uint8) (p[2] / 257)));
        }

    return image;
}
} // namespace

// How a camera stores the picture "ABC/DEF" for each Orientation value, as the
// EXIF standard describes the values (row 0 / column 0 seen where).
TEST (ImageOrientation, EveryValueTurnsTheStoredPictureUpright)
{
    const struct { int orientation; const char* stored; } cases[] = {
        { 1, "ABC/DEF" },      // row 0 top, column 0 left
        { 2, "CBA/FED" },      // row 0 top, column 0 right
        { 3, "FED/CBA" },      // row 0 bottom, column 0 right
        { 4, "DEF/ABC" },      // row 0 bottom, column 0 left
        { 5, "AD/BE/CF" },     // row 0 left, column 0 top
        { 6, "CF/BE/AD" },     // row 0 right, column 0 top
        { 7, "FC/EB/DA" },     // row 0 right, column 0 bottom
        { 8, "DA/EB/FC" },     // row 0 left, column 0 bottom
    };

    for (auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.orientation) + (format == juce::Image::RGB ? " RGB" : " ARGB"));
            const auto stored = imageOf (c.stored, format);
            const auto upright = ImageOrientation::makeUpright (stored, c.orientation);

            EXPECT_EQ (layoutOf (upright), "ABC/DEF");
            EXPECT_EQ (upright.getFormat(), format);
            EXPECT_EQ (layoutOf (stored), c.stored) << "the stored image is never changed";
        }

    // The same turns for samples kept at 16 bits (a save of a deep photo).
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.orientation) + " 16-bit");
        const auto upright = ImageOrientation::makeDeepUpright (deepOf (c.stored), c.orientation);
        EXPECT_EQ (layoutOf (imageOf (upright)), "ABC/DEF");
    }
}

TEST (ImageOrientation, ValuesOutsideOneToEightLeaveTheImageAsItIs)
{
    const auto stored = imageOf ("CF/BE/AD", juce::Image::RGB);

    for (int value : { 1, 0, 9, -1, 65535 })
    {
        const auto result = ImageOrientation::makeUpright (stored, value);
        EXPECT_EQ (result, stored) << value << ": the same image, not a copy";
    }

    EXPECT_FALSE (ImageOrientation::makeUpright ({}, 6).isValid());
}

// A picture larger than the copy's tiles and not a multiple of them: each turn
// undone by its inverse gives back every byte, and the image's properties
// (whether the file had alpha) go with it.
TEST (ImageOrientation, LargePicturesAreTurnedWhole)
{
    const struct { int first, then; } inverses[] = {
        { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 8 }, { 7, 7 }, { 8, 6 },
    };

    for (auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        auto stored = TestHelpers::makeRandomImage (format, 301, 130, 7);
        stored.getProperties()->set ("originalImageHadAlpha", format == juce::Image::ARGB);

        for (const auto& pair : inverses)
        {
            SCOPED_TRACE (juce::String (pair.first) + " then " + juce::String (pair.then));
            const auto turned = ImageOrientation::makeUpright (stored, pair.first);
            ASSERT_EQ (turned.getWidth(), ImageOrientation::swapsSides (pair.first) ? 130 : 301);
            EXPECT_FALSE (TestHelpers::imagesIdentical (turned, stored));
            EXPECT_EQ (turned.getProperties()->getWithDefault ("originalImageHadAlpha", -1),
                       juce::var (format == juce::Image::ARGB));

            EXPECT_TRUE (TestHelpers::imagesIdentical (ImageOrientation::makeUpright (turned, pair.then), stored));
        }

        // Four quarter turns.
        auto image = stored;
        for (int i = 0; i < 4; ++i)
            image = ImageOrientation::makeUpright (image, 6);
        EXPECT_TRUE (TestHelpers::imagesIdentical (image, stored));
    }
}
