#pragma once

#include <array>
#include <vector>

namespace ochrella::window
{

// Undo and redo over the three slider values. Each finished change (a drag,
// a typed value, a pick, Auto, a reset) is one step; a new step after some
// undos drops what could have been redone.
class AdjustmentHistory
{
public:
    using Values = std::array<int, 3>;   // red, green, blue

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
