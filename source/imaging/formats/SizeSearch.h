#pragma once

#include <optional>
#include <utility>

namespace ochrella::imaging
{

// Finds, by trial encodings, the setting of a lossy coding (a quality, a
// distance) whose result comes nearest the size a copy aims at (the
// source's). How the size follows the setting, and so which setting to try
// next, is each encoder's own; what is kept, and when the search ends, is
// this.
namespace SizeSearch
{
    template <typename Try>
    struct Outcome
    {
        Try closest;           // the try that missed the aim by least, the first of equals
        bool failed = false;   // a trial encoding failed, which ended the search
    };

    // Starts from first, a try made already. While the closest try misses
    // the aim by more than tolerance and fewer than steps more tries have
    // been made, asks next() for a setting (an empty optional ends the
    // search) and trial (setting) for the try made with it (an empty
    // optional: the encoding failed). missOf (try) is how far a try's size
    // is from the aim, in the encoder's own measure.
    template <typename Try, typename Miss, typename Next, typename Trial>
    Outcome<Try> closest (Try first, double tolerance, int steps, Miss&& missOf, Next&& next, Trial&& trial)
    {
        Outcome<Try> outcome { std::move (first) };

        for (int step = 0; step < steps && missOf (outcome.closest) > tolerance; ++step)
        {
            const auto setting = next();

            if (! setting)
                break;

            auto tried = trial (*setting);

            if (! tried)
            {
                outcome.failed = true;
                break;
            }

            if (missOf (*tried) < missOf (outcome.closest))
                outcome.closest = std::move (*tried);
        }

        return outcome;
    }
}

}   // namespace ochrella::imaging
