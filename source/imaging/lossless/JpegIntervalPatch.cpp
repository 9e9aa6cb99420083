#include "imaging/lossless/JpegIntervalPatch.h"
#include "imaging/lossless/JpegDcCensus.h"

#include <atomic>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

namespace ochrella::imaging
{

using std::uint8_t;
using std::uint32_t;
using std::uint64_t;

namespace
{
constexpr size_t readerSlack = 512;         // zero bytes after an interval: more than one block can read past its end
constexpr size_t copyAsideBits = 8 << 18;   // an interval longer than this (256 KB) is copied while it is read

int bitsNeeded (int value) noexcept
{
    auto magnitude = (unsigned) (value < 0 ? -value : value);
    int n = 0;

    for (; magnitude != 0; magnitude >>= 1)
        ++n;

    return n;
}

// Steps over a block's AC codes as the decoder reads them (a run and a
// size per code, a run of 16 zeros, or the end of the block), several
// codes per lookup where the table allows. False for a bad code.
bool walkAc (JpegBitReader& in, const JpegHuffmanTable& table)
{
    // The reader's state in locals; after a refill four lookups of at
    // most twelve bits each need none.
    auto buffer = in.buffer;
    auto count = in.count;
    auto next = in.next;
    const auto* const bytes = in.data;
    const auto* const walk = table.walk.data();
    bool ok = true;
    int k = 1;

    for (;;)
    {
        buffer |= JpegBitReader::bigEndian64At (bytes + next) >> count;
        next += (size_t) (63 - count) >> 3;
        count |= 56;
        bool single = false, ended = false;

        for (int lookup = 0; lookup < 4; ++lookup)
        {
            const auto entry = walk[buffer >> (64 - JpegHuffmanTable::walkBits)];
            const int advance = entry >> 7;

            if (entry == 0 || k + advance > 63)
            {
                single = true;
                break;
            }

            buffer <<= (entry & 63);
            count -= entry & 63;
            k += advance;

            if ((entry & 64) != 0)
            {
                ended = true;
                break;
            }
        }

        if (ended)
            break;

        if (! single)
            continue;

        // One code the table cannot take several at a time: a long one,
        // or one near the block's end.
        buffer |= JpegBitReader::bigEndian64At (bytes + next) >> count;
        next += (size_t) (63 - count) >> 3;
        count |= 56;

        in.buffer = buffer;
        in.count = count;
        const int rs = in.decode (table);
        buffer = in.buffer;
        count = in.count;

        if (rs < 0)
        {
            ok = false;
            break;
        }

        const int run = rs >> 4, category = rs & 15;

        if (category != 0)
        {
            buffer <<= category;
            count -= category;
            k += run + 1;
        }
        else if (run == 15)
        {
            k += 16;
        }
        else
        {
            break;
        }

        if (k > 63)
            break;
    }

    in.buffer = buffer;
    in.count = count;
    in.next = next;
    return ok;
}
} // namespace

// Where the first DC difference of a component sits in an interval.
struct JpegIntervalPatch::FirstCode
{
    size_t start = 0, length = 0;
    int value = 0;
};

// How far an interval's bytes have been taken out of their stuffing, by a
// thread of their own while the patch reads them.
struct JpegIntervalPatch::ReadingProgress
{
    std::atomic<size_t> available { 0 };   // bytes of the interval ready
    std::atomic<bool> finished { false };  // available is final: the interval and its slack, or what was read before damage
    std::atomic<int> copy { 0 };           // 1: the changed codes are written, copy the rest; 2: give up
    const char* damage = nullptr;          // why the data are damaged, set before finished
};

JpegIntervalPatch::JpegIntervalPatch (const uint8_t* d, size_t s, Scan& sc, JpegPatchOutput& o, JpegPatchStop& st)
    : data (d), size (s), scan (sc), out (o), stopped (st)
{
}

void JpegIntervalPatch::reserve()
{
    clean.reserve (size + readerSlack);
}

bool JpegIntervalPatch::patch (size_t& at, int mcus, bool onlyInterval, int& marker)
{
    pos = at;

    // One long interval is read while it is taken out of its stuffing.
    const bool patched = onlyInterval && size - pos > copyAsideBits / 8 ? patchIntervalWhileUnstuffing (mcus, marker)
                                                                         : readInterval (marker) && patchInterval (mcus);
    at = pos;
    return patched;
}

// Takes the interval's bytes from at up to the next marker into clean,
// without the stuffing, telling published how many are ready now and
// then; leaves at after the marker when it is a restart marker, at the
// marker otherwise. The reason when the data are damaged, else nullptr.
template <typename Published>
const char* JpegIntervalPatch::unstuff (size_t& at, int& marker, Published&& published)
{
    clean.clear();
    size_t sincePublished = 0;

    for (;;)
    {
        const auto* ff = static_cast<const uint8_t*> (std::memchr (data + at, 0xff, size - at));

        if (ff == nullptr)
            return "a truncated scan";

        const auto stop = (size_t) (ff - data);
        clean.append (data + at, stop - at);
        sincePublished += stop - at;

        if (stop + 1 >= size)
            return "a truncated scan";

        if (data[stop + 1] == 0x00)
        {
            clean.append ((uint8_t) 0xff);
            at = stop + 2;

            if (sincePublished > 65536)
            {
                published (clean.size());
                sincePublished = 0;
            }

            continue;
        }

        auto next = stop + 1;

        while (next < size && data[next] == 0xff)
            ++next;

        if (next >= size || data[next] == 0x00)
            return "a damaged scan";

        marker = data[next];
        at = marker >= 0xd0 && marker <= 0xd7 ? next + 1 : stop;
        clean.appendZeros (readerSlack);
        return nullptr;
    }
}

bool JpegIntervalPatch::readInterval (int& marker)
{
    if (const auto* why = unstuff (pos, marker, [] (size_t) {}))
        return damaged (why);

    return true;
}

// An interval written out: the changed codes, then the rest copied at
// its new bit offset, a piece at a time so that the output grows only
// as far as it needs.
struct JpegIntervalPatch::IntervalWriter
{
    JpegIntervalPatch& patch;
    JpegBitWriter w { nullptr };
    uint8_t* start = nullptr;
    size_t from = 0;   // the next bit of the interval to copy

    // Room for the next bits: stuffing at most doubles the bytes, and a
    // copy writes up to eight bytes past its end.
    void roomFor (size_t bits)
    {
        if (start != nullptr)
            patch.out.commit ((size_t) (w.out - start));

        start = patch.out.makeRoom (2 * (bits / 8) + 32);
        w.out = start;
    }

    void copyUpTo (size_t to)
    {
        constexpr size_t pieceBits = 8 * 65536;

        while (from < to)
        {
            const auto until = juce::jmin (to, from + pieceBits);
            roomFor (until - from);
            w.copy (patch.clean.data(), from, until);
            from = until;
        }
    }

    void putChangedCodes (const FirstCode* first)
    {
        for (int i = 0; i < patch.scan.numComponents; ++i)
        {
            const auto& sc = patch.scan.components[i];
            const auto value = first[i].value + sc.deltaUnits;
            const auto category = bitsNeeded (value);

            copyUpTo (first[i].start);
            roomFor (32);
            w.put (sc.dc->code[category], sc.dc->length[category]);
            w.put ((uint32_t) (value < 0 ? value - 1 : value), category);
            from = first[i].start + first[i].length;
        }
    }

    void finish()
    {
        roomFor (8);
        w.padToByte (0xff);
        patch.out.commit ((size_t) (w.out - start));
    }
};

bool JpegIntervalPatch::patchInterval (int mcus)
{
    if (clean.size() == readerSlack)
        return damaged ("an empty interval");

    JpegBitReader in;
    in.data = clean.data();
    in.end = (clean.size() - readerSlack) * 8;
    FirstCode first[4];

    for (int i = 0; i < scan.numComponents; ++i)
        scan.components[i].predicted = 0;

    // The first MCU holds every code that changes.
    if (! decodeMcus (in, 1, first))
        return false;

    if (dcTableLacksACode (first))
        return fail ("the DC table lacks the code");

    // The rest is read to know the data are whole and where they end,
    // within the last byte. All before that byte can be copied
    // meanwhile: for a long interval, on a thread of its own.
    IntervalWriter writer { *this };
    writer.putChangedCodes (first);
    const auto beforeLastByte = in.end - 8;
    bool whole = false;

    if (mcus > 1 && beforeLastByte > in.position() + copyAsideBits)
    {
        std::thread copier;
        std::exception_ptr copyFailed;   // no memory for the output: raised here, as without the thread

        try
        {
            copier = std::thread ([&writer, &copyFailed, beforeLastByte]
                                  {
                                      try { writer.copyUpTo (beforeLastByte); }
                                      catch (...) { copyFailed = std::current_exception(); }
                                  });
        }
        catch (const std::system_error&) {}

        whole = decodeMcus (in, mcus - 1, nullptr);

        if (copier.joinable())
            copier.join();

        if (copyFailed)
            std::rethrow_exception (copyFailed);
    }
    else
    {
        whole = decodeMcus (in, mcus - 1, nullptr);
    }

    return whole && writeTheRest (writer, in);
}

// The interval read whole: what is left of it copied up to its data's end.
bool JpegIntervalPatch::writeTheRest (IntervalWriter& writer, const JpegBitReader& in)
{
    // The decoder throws away what is left of the last byte; more than
    // that would be data it never reads.
    const auto dataEnd = in.position();

    if (in.end - dataEnd >= 8)
        return damaged ("data after an interval's last block");

    writer.copyUpTo (dataEnd);
    writer.finish();
    return true;
}

// Whether the file's DC table has no code for a changed first difference.
bool JpegIntervalPatch::dcTableLacksACode (const FirstCode* first) const
{
    for (int i = 0; i < scan.numComponents; ++i)
    {
        const auto category = bitsNeeded (first[i].value + scan.components[i].deltaUnits);

        if (category > 11 || scan.components[i].dc->length[category] == 0)
            return true;
    }

    return false;
}

// Waits for more of the interval, or with toTheEnd for all of it; once it
// is all there, its end is known. False when the data are damaged.
bool JpegIntervalPatch::waitToRead (JpegBitReader& in, bool toTheEnd)
{
    for (;;)
    {
        const bool finished = reading->finished.load (std::memory_order_acquire);
        readable = reading->available.load (std::memory_order_acquire);

        if (finished)
        {
            const bool whole = reading->damage == nullptr && readable > readerSlack;
            reading = nullptr;

            if (whole)
                in.end = (readable - readerSlack) * 8;

            return whole;
        }

        if (! toTheEnd && in.next + 4096 <= readable)
            return true;

        std::this_thread::yield();
    }
}

// The scan's one interval, long: taken out of its stuffing on a thread
// of its own while it is read here, that thread then copying it.
bool JpegIntervalPatch::patchIntervalWhileUnstuffing (int mcus, int& marker)
{
    ReadingProgress progress;
    IntervalWriter writer { *this };
    size_t at = pos;
    std::exception_ptr copyFailed;   // no memory for the output: raised here, as without the thread
    std::thread helper;

    try
    {
        helper = std::thread ([this, &progress, &writer, &at, &marker, &copyFailed]
                              { unstuffThenCopy (progress, writer, at, marker, copyFailed); });
    }
    catch (const std::system_error&)
    {
        return readInterval (marker) && patchInterval (mcus);
    }

    // Whatever happens here, the helper is told and waited for.
    const auto stopHelper = [&]
    {
        reading = nullptr;
        int waiting = 0;
        progress.copy.compare_exchange_strong (waiting, 2, std::memory_order_acq_rel);

        if (helper.joinable())
            helper.join();
    };

    struct StopsHelper { const decltype (stopHelper)& stop; ~StopsHelper() { stop(); } } stops { stopHelper };

    reading = &progress;
    readable = 0;
    JpegBitReader in;
    in.data = clean.data();
    in.end = std::numeric_limits<size_t>::max();
    FirstCode first[4];

    for (int i = 0; i < scan.numComponents; ++i)
        scan.components[i].predicted = 0;

    bool whole = decodeMcus (in, 1, first);

    if (whole)
    {
        if (dcTableLacksACode (first))
        {
            stopHelper();
            return progress.damage != nullptr ? damaged (progress.damage) : fail ("the DC table lacks the code");
        }

        writer.putChangedCodes (first);
        progress.copy.store (1, std::memory_order_release);
        whole = decodeMcus (in, mcus - 1, nullptr) && (reading == nullptr || waitToRead (in, true));
    }

    stopHelper();

    if (progress.damage != nullptr)
        return damaged (progress.damage);

    if (clean.size() <= readerSlack)
        return damaged ("an empty interval");

    if (copyFailed)
        std::rethrow_exception (copyFailed);

    if (! whole || ! writeTheRest (writer, in))
        return false;

    pos = at;
    return true;
}

// The helper's part: the interval taken out of its stuffing, the reader told
// how far it is as it goes; then, once the changed codes are written, all
// of the interval before its last byte copied.
void JpegIntervalPatch::unstuffThenCopy (ReadingProgress& progress, IntervalWriter& writer, size_t& at, int& marker,
                                         std::exception_ptr& copyFailed)
{
    progress.damage = unstuff (at, marker, [&progress] (size_t n) { progress.available.store (n, std::memory_order_release); });
    progress.available.store (clean.size(), std::memory_order_release);
    progress.finished.store (true, std::memory_order_release);

    int copy = 0;

    while ((copy = progress.copy.load (std::memory_order_acquire)) == 0)
        std::this_thread::yield();

    if (copy == 1 && progress.damage == nullptr && clean.size() > readerSlack + 1)
    {
        try { writer.copyUpTo ((clean.size() - readerSlack) * 8 - 8); }
        catch (...) { copyFailed = std::current_exception(); }
    }
}

// Reads blocks as libjpeg-turbo's decoder does, counting each block's
// DC value; with first, notes where the first DC difference of each
// component is.
bool JpegIntervalPatch::decodeMcus (JpegBitReader& in, int mcus, FirstCode* first)
{
    const uint32_t* dcWalk[4] {};

    for (int i = 0; i < scan.numComponents; ++i)
        dcWalk[i] = scan.components[i].dc->dcWalk.data();

    for (int mcu = 0; mcu < mcus; ++mcu)
    {
        // An MCU reads fewer than 4096 bytes ahead.
        if (reading != nullptr && in.next + 4096 > readable && ! waitToRead (in, false))
            return false;

        for (int i = 0; i < scan.numComponents; ++i)
        {
            auto& sc = scan.components[i];

            for (int b = 0; b < sc.blocksInMcu; ++b)
            {
                in.refill();
                const auto start = in.position();
                int difference = 0;

                if (const auto entry = dcWalk[i][in.buffer >> (64 - JpegHuffmanTable::walkBits)]; entry != 0)
                {
                    in.consume ((int) (entry & 0xff));
                    difference = (int) (entry >> 8) - 2048;
                }
                else
                {
                    const int category = in.decode (*sc.dc);

                    if (category < 0 || category > 11)
                        return damaged ("a bad DC code");

                    const auto bits = (int) in.take (category);
                    difference = category == 0 ? 0 : bits < (1 << (category - 1)) ? bits - (1 << category) + 1 : bits;
                }

                if (first != nullptr && b == 0)
                    first[i] = { start, in.position() - start, difference };

                sc.predicted += difference;
                ++sc.dcCounts[(size_t) juce::jlimit ((juce::int64) 0, (juce::int64) JpegDcCensus::countRange - 1,
                                                     sc.predicted * (1 << scan.al) + JpegDcCensus::countOffset)];

                if (scan.hasAc && ! walkAc (in, *sc.ac))
                    return damaged ("a bad AC code");

                if (in.position() > in.end)
                    return damaged ("an interval ends inside a block");
            }
        }
    }

    return true;
}

} // namespace ochrella::imaging
