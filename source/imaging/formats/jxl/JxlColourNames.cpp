/*
 * Copies libjxl's colour encoding field by field into NamedColours and back, with the enums held
 * as ints; a field handled in one direction only would be lost on the round trip.
 */
#include "imaging/formats/jxl/JxlColourNames.h"

namespace ochrella::imaging
{

namespace JxlColourNames
{
SourceEncoding::NamedColours fromJxl (const JxlColorEncoding& e) noexcept
{
    SourceEncoding::NamedColours c;
    c.known = true;
    c.colourSpace = (int) e.color_space;
    c.whitePoint = (int) e.white_point;
    c.primaries = (int) e.primaries;
    c.transfer = (int) e.transfer_function;
    c.intent = (int) e.rendering_intent;
    c.gamma = e.gamma;

    // Index 0 is x and 1 is y; libjxl uses these only for a custom white point or primaries, but
    // they are copied in either case.
    for (int i = 0; i < 2; ++i)
    {
        c.white[i] = e.white_point_xy[i];
        c.red[i] = e.primaries_red_xy[i];
        c.green[i] = e.primaries_green_xy[i];
        c.blue[i] = e.primaries_blue_xy[i];
    }

    return c;
}

JxlColorEncoding toJxl (const SourceEncoding::NamedColours& c) noexcept
{
    // The known flag is not read and the ints are cast unchecked, so c should hold values that
    // fromJxl stored.
    JxlColorEncoding e {};
    e.color_space = (JxlColorSpace) c.colourSpace;
    e.white_point = (JxlWhitePoint) c.whitePoint;
    e.primaries = (JxlPrimaries) c.primaries;
    e.transfer_function = (JxlTransferFunction) c.transfer;
    e.rendering_intent = (JxlRenderingIntent) c.intent;
    e.gamma = c.gamma;

    for (int i = 0; i < 2; ++i)
    {
        e.white_point_xy[i] = c.white[i];
        e.primaries_red_xy[i] = c.red[i];
        e.primaries_green_xy[i] = c.green[i];
        e.primaries_blue_xy[i] = c.blue[i];
    }

    return e;
}
}

} // namespace ochrella::imaging
