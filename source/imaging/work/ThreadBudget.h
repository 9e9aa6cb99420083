#pragma once

namespace ochrella::imaging
{

// How many threads one photo's decoder or encoder may split its work over.
// A batch working on N photos at once on C cores gives each max(1, C / N),
// so that all the threads of a run stay about one per core however many
// photos are in flight (every codec asking for one per core of its own
// would start N × C of them); as its last photos remain, N is how many are
// left, so a photo started later never takes more than the cores the
// others leave. Outside a batch a photo has every core.
class ThreadBudget
{
public:
    // The cores this process may run on (a cluster job's allotment,
    // taskset), at least one.
    static int numCores();

    // Threads for one photo's codec now, the calling thread included: at least one.
    static int perPhoto();

    // While alive, the cores are shared with `photos` photos worked on at
    // once (a batch's workers); shares add up.
    class Share
    {
    public:
        explicit Share (int photos) noexcept;
        ~Share();

        // Fewer (or more) photos from now on: a batch's last photos take
        // the cores the finished ones left. Not to be called from two
        // threads at once.
        void setPhotos (int photosAtOnce) noexcept;

        Share (const Share&) = delete;
        Share& operator= (const Share&) = delete;

    private:
        int photos;
    };

    // A test's count of the photos sharing the cores now.
    static int photosSharing() noexcept;
};

} // namespace ochrella::imaging
