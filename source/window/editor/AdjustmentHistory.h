#pragma once

#include "imaging/analysis/WhiteBalancePick.h"
#include "imaging/colour/WhiteBalance.h"

#include <memory>
#include <vector>

namespace ochrella::window
{

// Undo and redo over the five slider values: the white balance's
// temperature and tint, and the three channel offsets. Each finished
// change (a drag, a typed value, a pick, Auto, a reset) is one step; a new
// step after some undos drops what could have been redone.
class AdjustmentHistory
{
public:
    struct Values
    {
        Values() noexcept {}
        Values (int r, int g, int b, imaging::WhiteBalance balance = imaging::WhiteBalance::neutral()) noexcept
            : red (r), green (g), blue (b), whiteBalance (balance) {}

        int red = 0, green = 0, blue = 0;
        imaging::WhiteBalance whiteBalance;   // neutral unless set
        // Two or three greys picked together: the white balance measured
        // at them and the curves through them, which whiteBalance (their
        // rounding, as the sliders show it) stands for. One pick is one step.
        std::shared_ptr<const imaging::WhiteBalancePick> greys;

        // A channel's offset: 0 red, 1 green, 2 blue.
        int operator[] (int channel) const noexcept   { return channel == 0 ? red : channel == 1 ? green : blue; }

        bool operator== (const Values& other) const noexcept
        {
            return red == other.red && green == other.green && blue == other.blue && whiteBalance == other.whiteBalance
                && greys == other.greys;
        }
        bool operator!= (const Values& other) const noexcept   { return ! operator== (other); }
    };

    explicit AdjustmentHistory (Values start = {}) : current (start) {}

    // A change that has finished, to now; nothing when now is what was there.
    void record (Values now);

    bool canUndo() const noexcept   { return ! undos.empty(); }
    bool canRedo() const noexcept   { return ! redos.empty(); }

    // The values to go back (or forward) to; current when there is none.
    Values undo();
    Values redo();

    Values getCurrent() const noexcept  { return current; }

private:
    Values current;
    std::vector<Values> undos, redos;
};

} // namespace ochrella::window
