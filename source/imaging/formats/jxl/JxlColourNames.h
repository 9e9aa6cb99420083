#pragma once

#include "imaging/formats/SourceEncoding.h"

#include <jxl/color_encoding.h>

namespace ochrella::imaging
{

// A JPEG XL's named colour space as SourceEncoding carries it from the
// reader to the writer, so that a copy names the same space again.
namespace JxlColourNames
{
    SourceEncoding::NamedColours fromJxl (const JxlColorEncoding& e) noexcept;
    JxlColorEncoding toJxl (const SourceEncoding::NamedColours& c) noexcept;
}

} // namespace ochrella::imaging
