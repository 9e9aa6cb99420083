#pragma once

#include "imaging/analysis/ClippingMarks.h"
#include <juce_graphics/juce_graphics.h>
#include <array>
#include <vector>

namespace ochrella::imaging
{

// Lays the clipping marks of ClippingMarks::mark into a copy of a shifted
// picture in one pass that costs little more than the copy. The picture a
// slider moves over stays the same from move to move, so its channels are
// laid out once side by side (all reds, all greens, all blues): a move then
// tests sixteen pixels of a channel at a time against the range of values
// the shift takes to an end, instead of joining the three bytes of each
// pixel of both pictures.
class ClippingMarkLayer
{
public:
    ClippingMarkLayer() = default;

    // Lays out before's channels (RGB pictures; others are marked by
    // ClippingMarks::mark). Keeps a reference to before.
    void index (const juce::Image& before);

    // The picture indexed last (invalid: none).
    const juce::Image& getIndexed() const noexcept   { return indexed; }

    // The same picture and counts as ClippingMarks::mark (getIndexed(), after,
    // tables, reusable), made in reusable as there; when nothing clips, after
    // itself and no copy.
    ClippingMarks::Marked mark (const juce::Image& after, const ColourAdjust::ChannelTables& tables, juce::Image* reusable = nullptr) const;

    // Lets go of the picture and its channels.
    void clear();

private:
    struct Range { int channel = 0, from = 0, to = -1; };   // the values from..to of a channel reach an end

    void markRow (int y, const std::vector<Range>& high, const std::vector<Range>& low,
                  const juce::uint8* in, juce::uint8* out, ClippingMarks::Marked& result) const;

    juce::Image indexed;
    int width = 0, height = 0;
    std::array<std::vector<juce::uint8>, 3> planes;   // red, green, blue, row after row
};

} // namespace ochrella::imaging
