#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ochrella::imaging
{

// A photo's bands passed from the thread that decodes and shifts them to the
// one that encodes them, a few at a time (or encoded at once on one thread),
// for the saves that never hold the whole picture. Band is any buffer of
// lines; the bands are made once and reused, so a save holds only them.
template <typename Band>
class BandPipeline
{
public:
    using Encode = std::function<void (const Band&, int count)>;

    // bandsQueued bands wait between the threads when twoThreads holds.
    BandPipeline (bool twoThreads, int queuedBands) : threaded (twoThreads), bandsQueued (queuedBands) {}
    ~BandPipeline()   { stop(); }

    int bandsHeld() const noexcept   { return threaded ? bandsQueued + 1 : 1; }

    // makeBand is called bandsHeld() times, and again for a band whose
    // lines go nowhere because the encoder stopped.
    void start (std::function<Band()> makeBand, Encode encodeBand)
    {
        make = std::move (makeBand);
        encode = std::move (encodeBand);

        for (int i = 0; i < bandsHeld(); ++i)
            free.push_back (make());

        if (threaded)
            startEncoderThread();
    }

    // A band to decode into, once one is free.
    Band& next()
    {
        std::unique_lock<std::mutex> hold (lock);
        changed.wait (hold, [this] { return ! free.empty() || stopped; });

        if (free.empty())
            free.push_back (make());

        current = std::move (free.front());
        free.pop_front();
        return current;
    }

    // The band from next() holds count lines for the encoder.
    void filled (int count)
    {
        if (! threaded)
        {
            encode (current, count);
            free.push_back (std::move (current));
            return;
        }

        const std::lock_guard<std::mutex> hold (lock);

        if (stopped)
            free.push_back (std::move (current));
        else
            queued.push_back ({ std::move (current), count });

        changed.notify_all();
    }

    // After the last band: waits for the encoder, and throws what it threw.
    void finish()
    {
        stop();

        if (encoderFault != nullptr)
            std::rethrow_exception (encoderFault);
    }

private:
    struct Queued
    {
        Band lines;
        int count = 0;
    };

    void encodeQueued()
    {
        try
        {
            for (;;)
            {
                Queued band;

                {
                    std::unique_lock<std::mutex> hold (lock);
                    changed.wait (hold, [this] { return ! queued.empty() || decodingDone; });

                    if (queued.empty())
                        return;

                    band = std::move (queued.front());
                    queued.pop_front();
                }

                encode (band.lines, band.count);
                const std::lock_guard<std::mutex> hold (lock);
                free.push_back (std::move (band.lines));
                changed.notify_all();
            }
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> hold (lock);
            encoderFault = std::current_exception();
            stopped = true;
            changed.notify_all();
        }
    }

    // A system that refuses the thread leaves the photo to one.
    void startEncoderThread()
    {
        try
        {
            encoderThread = std::thread ([this] { encodeQueued(); });
        }
        catch (const std::system_error&)
        {
            threaded = false;
        }
    }

    void stop()
    {
        if (! encoderThread.joinable())
            return;

        {
            const std::lock_guard<std::mutex> hold (lock);
            decodingDone = true;
            changed.notify_all();
        }

        encoderThread.join();
    }

    bool threaded;
    const int bandsQueued;
    std::function<Band()> make;
    Encode encode;

    Band current;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Band> free;
    std::deque<Queued> queued;
    bool decodingDone = false, stopped = false;
    std::exception_ptr encoderFault;
    std::thread encoderThread;
};

} // namespace ochrella::imaging
