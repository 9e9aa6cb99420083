#pragma once

namespace ochrella::imaging
{

// What stopped a patch, kept by every step of it: fail and damage return
// false, for "return fail (...)".
struct JpegPatchStop
{
    const char* reason = "";
    bool damaged = false;   // the entropy-coded data are not what the headers promise

    bool fail (const char* why) noexcept
    {
        reason = why;
        return false;
    }

    // libjpeg-turbo would read the data with a warning, and nothing may be made of them.
    bool damage (const char* why) noexcept
    {
        damaged = true;
        return fail (why);
    }
};

} // namespace ochrella::imaging
