/*
 * Draws text by copying small pictures of single glyphs instead of filling outlines each time.
 * draw lets the font lay out the line, splits each glyph's position into a whole pixel and a
 * quarter step, and asks stampFor for the matching stamp, which is rendered on first use and then
 * kept. The stamp is merged into the picture byte by byte, taking the darker value.
 */
#include "window/instruments/StampedText.h"

#include <algorithm>
#include <cmath>

namespace ochrella::window
{

StampedText::StampedText (const juce::Font& f, juce::Colour ground)
    : font (f), background (ground)
{
}

const StampedText::Stamp& StampedText::stampFor (juce::juce_wchar character, juce::Colour colour, int quarter)
{
    // The font and the background are not part of the key, because they are set once at
    // construction; changing either later would require emptying stamps.
    const auto key = std::make_tuple (character, colour.getARGB(), quarter);
    const auto found = stamps.find (key);

    if (found != stamps.end())
        return found->second;

    const auto text = juce::String::charToString (character);
    // The margin on each side leaves room for the quarter-pixel shift and for strokes that reach
    // beyond the glyph's advance.
    const int width = (int) std::ceil (font.getStringWidthFloat (text)) + 2 * margin;
    const int height = baselineRow() + (int) std::ceil (font.getDescent()) + margin;

    Stamp stamp { juce::Image (juce::Image::RGB, width, height, false) };
    stamp.image.clear (stamp.image.getBounds(), background);
    juce::Graphics g (stamp.image);
    g.setFont (font);
    g.setColour (colour);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, (float) margin + (float) quarter * 0.25f, (float) baselineRow());
    glyphs.draw (g);
    // A std::map does not move its elements on insertion, so references returned earlier stay
    // valid.
    return stamps.emplace (key, std::move (stamp)).first->second;
}

void StampedText::draw (juce::Image& picture, const juce::String& text, juce::Colour colour, float x, int baselineY)
{
    // The merge below steps through three bytes per pixel, which holds only for RGB pictures.
    if (picture.getFormat() != juce::Image::RGB || text.isEmpty())
        return;

    // Where the font places each glyph: the same layout as drawing the line.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, (float) baselineY);
    juce::Image::BitmapData out (picture, juce::Image::BitmapData::readWrite);

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);

        if (glyph.isWhitespace())
            continue;

        const auto left = glyph.getLeft();
        int whole = (int) std::floor (left);
        // A left edge at 10.3 gives pixel 10 and quarter 1; 10.9 rounds to quarter 4, which is
        // carried over to pixel 11, quarter 0.
        int quarter = juce::roundToInt ((left - (float) whole) * 4.0f);

        if (quarter == 4)
        {
            ++whole;
            quarter = 0;
        }

        const auto& stamp = stampFor (glyph.getCharacter(), colour, quarter);
        const juce::Image::BitmapData in (stamp.image, juce::Image::BitmapData::readOnly);
        const int originX = whole - margin;
        const int originY = baselineY - baselineRow();
        // Cuts the stamp to the picture: with originX at -2 its first two columns are skipped. A
        // stamp wholly outside leaves an empty range.
        const int fromX = std::max (0, -originX), toX = std::min (in.width, out.width - originX);
        const int fromY = std::max (0, -originY), toY = std::min (in.height, out.height - originY);

        for (int y = fromY; y < toY; ++y)
        {
            const auto* s = in.getPixelPointer (fromX, y);
            auto* d = out.getPixelPointer (originX + fromX, originY + y);

            // The background in a stamp's margin is never darker than the ground it lands on, so
            // neighbouring glyphs whose stamps overlap do not erase each other.
            for (int n = (toX - fromX) * 3; --n >= 0; ++s, ++d)
                *d = std::min (*d, *s);
        }
    }
}

} // namespace ochrella::window
