#pragma once

#include <juce_graphics/juce_graphics.h>
#include <cmath>
#include <map>
#include <tuple>

namespace ochrella::window
{

// Lines of text drawn into an opaque picture from glyphs rendered once. The
// histogram rewrites its share texts on every slider move, and filling each
// glyph's outline anew cost more than the rest of the instrument together.
// The glyphs keep the font's own positions (to a quarter of a pixel) and are
// laid over the background darkening only, as dark text on a light ground.
class StampedText
{
public:
    StampedText (const juce::Font& font, juce::Colour background);

    // Draws text starting at x with its baseline at baselineY into picture
    // (RGB, already filled with the background where the text goes).
    void draw (juce::Image& picture, const juce::String& text, juce::Colour colour, float x, int baselineY);

private:
    struct Stamp
    {
        juce::Image image;   // the glyph on the background, 'margin' pixels from the pen
    };

    // The stamps' baseline, a whole row as the line's is.
    int baselineRow() const   { return margin + (int) std::ceil (font.getAscent()); }
    const Stamp& stampFor (juce::juce_wchar character, juce::Colour colour, int quarter);

    static constexpr int margin = 3;
    juce::Font font;
    juce::Colour background;
    std::map<std::tuple<juce::juce_wchar, juce::uint32, int>, Stamp> stamps;
};

} // namespace ochrella::window
