/*
 * Holds the values now in force apart from two stacks: a step back or forward moves one entry
 * across, and recording values equal to the current ones returns early, which leaves the redo
 * stack intact.
 */
#include "window/editor/AdjustmentHistory.h"

namespace ochrella::window
{

void AdjustmentHistory::record (Values now)
{
    if (now == current)
        return;

    undos.push_back (current);
    redos.clear();
    current = now;
}

AdjustmentHistory::Values AdjustmentHistory::undo()
{
    if (undos.empty())
        return current;

    redos.push_back (current);
    current = undos.back();
    undos.pop_back();
    return current;
}

AdjustmentHistory::Values AdjustmentHistory::redo()
{
    if (redos.empty())
        return current;

    undos.push_back (current);
    current = redos.back();
    redos.pop_back();
    return current;
}

} // namespace ochrella::window
