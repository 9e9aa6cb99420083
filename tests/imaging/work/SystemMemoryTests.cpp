/*
 * Checks how much memory the process may use, how much of it a batch plans with, and how photos
 * share the cores. The memory cases write copies of the /proc and cgroup files into a FakeSystem
 * and have SystemMemory::available read them under that root with limits passed in, so the results
 * don't depend on the machine. The thread test relies on a count shared by the living Share
 * objects, and so on none being alive when it starts.
 */
#include "TestHelpers.h"
#include "batch/planning/MemoryBudget.h"
#include "imaging/work/SystemMemory.h"
#include "imaging/work/ThreadBudget.h"

#include <sys/resource.h>

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace
{
    constexpr juce::int64 megabyte = 1 << 20;

    // A copy of the files SystemMemory reads, laid out under one folder.
    struct FakeSystem
    {
        TestHelpers::TempFolder root;

        void write (const juce::String& path, const juce::String& text)
        {
            // The leading slash is dropped so that an absolute system path lands below the
            // temporary folder.
            const auto file = root.folder.getChildFile (path.substring (1));
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        }

        // Both process limits default to none, and they are passed on in the order address space,
        // then data segment.
        juce::int64 available (juce::uint64 addressSpace = RLIM_INFINITY, juce::uint64 data = RLIM_INFINITY)
        {
            return SystemMemory::available (root.folder.getFullPathName().toStdString(), { addressSpace, data });
        }
    };
}

// The smallest of every bound there is: each case makes a different one the tightest.
TEST (SystemMemory, TheTightestOfTheGroupsTheSystemAndTheProcessLimits)
{
    struct Case
    {
        const char* what;
        const char* cgroup;                      // /proc/self/cgroup
        std::vector<std::pair<const char*, const char*>> files;
        juce::uint64 addressSpace, data;
        juce::int64 expectedMegabytes;
    };

    const auto none = (juce::uint64) RLIM_INFINITY;
    // The system's own figure is 9216000 kB / 1024 = 9000 MB, which stands where nothing tighter
    // applies. A group's bound is its limit less its usage, as in 4096 - 1024 = 3072. The process
    // limits lose VmSize (716800 kB, 700 MB) or VmData (512000 kB, 500 MB), and 512 - 700 gives 0
    // rather than a negative amount.
    const Case cases[] = {
        { "nothing but the system's", "0::/\n", {}, none, none, 9000 },
        { "a cgroup v2 limit, less what the group uses", "0::/user/job\n",
          { { "/sys/fs/cgroup/user/job/memory.max", "4294967296\n" }, { "/sys/fs/cgroup/user/job/memory.current", "1073741824\n" } },
          none, none, 3072 },
        { "no v2 limit (\"max\"), but a parent's", "0::/user/job\n",
          { { "/sys/fs/cgroup/user/job/memory.max", "max\n" }, { "/sys/fs/cgroup/user/memory.max", "2147483648\n" },
            { "/sys/fs/cgroup/user/memory.current", "536870912\n" } },
          none, none, 1536 },
        { "a cgroup v1 limit", "5:cpu,cpuacct:/\n4:memory:/batch\n0::/\n",
          { { "/sys/fs/cgroup/memory/batch/memory.limit_in_bytes", "1073741824\n" },
            { "/sys/fs/cgroup/memory/batch/memory.usage_in_bytes", "268435456\n" } },
          none, none, 768 },
        { "cgroup v1's \"unlimited\"", "4:memory:/batch\n",
          { { "/sys/fs/cgroup/memory/batch/memory.limit_in_bytes", "9223372036854771712\n" },
            { "/sys/fs/cgroup/memory/batch/memory.usage_in_bytes", "268435456\n" } },
          none, none, 9000 },
        { "ulimit -v, less what is mapped", "0::/\n", {}, (juce::uint64) 4096 * megabyte, none, 4096 - 700 },
        { "ulimit -d, less the data segment", "0::/\n", {}, (juce::uint64) 8192 * megabyte, (juce::uint64) 1024 * megabyte, 1024 - 500 },
        { "a limit already passed", "0::/\n", {}, (juce::uint64) 512 * megabyte, none, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made anew for each case, so that no cgroup file of an earlier case can set the bound.
        FakeSystem system;
        system.write ("/proc/self/cgroup", c.cgroup);
        system.write ("/proc/meminfo", "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    9216000 kB\n");
        system.write ("/proc/self/status", "Name:\tochrella-cli\nVmPeak:\t  900000 kB\nVmSize:\t  716800 kB\nVmData:\t  512000 kB\n");

        for (const auto& [path, text] : c.files)
            system.write (path, text);

        EXPECT_EQ (system.available (c.addressSpace, c.data), c.expectedMegabytes * megabyte);
    }
}

TEST (SystemMemory, ThisProcessHasSomeAndTheBatchKeepsHeadroom)
{
    const auto available = SystemMemory::available();
    EXPECT_GT (available, 0);
    EXPECT_LT (MemoryBudget::within (available), available);
    // Of 4096 MB the batch keeps 3456 MB, while the unlimited value below passes through with no
    // headroom taken off.
    EXPECT_EQ (MemoryBudget::within (4096 * megabyte), 4096 * megabyte - 512 * megabyte - 128 * megabyte);
    EXPECT_EQ (MemoryBudget::within (SystemMemory::unlimited), SystemMemory::unlimited);
    EXPECT_EQ (MemoryBudget::within (64 * megabyte), 1);   // less than the headroom: one photo at a time, alone
}

// Photos worked on at once share the cores; shares add up and go with their owners.
TEST (ThreadBudget, EachPhotoGetsItsShareOfTheCores)
{
    const int cores = ThreadBudget::numCores();
    // Every figure below counts from zero photos, so a share left alive elsewhere has to stop the
    // test here.
    ASSERT_EQ (ThreadBudget::photosSharing(), 0);
    EXPECT_EQ (ThreadBudget::perPhoto(), cores);

    {
        // Integer division with a floor of one: 16 cores among 8 photos give 2 threads each, 4
        // cores give 1.
        const ThreadBudget::Share batch (8);
        EXPECT_EQ (ThreadBudget::perPhoto(), juce::jmax (1, cores / 8));

        {
            const ThreadBudget::Share another (2);
            EXPECT_EQ (ThreadBudget::perPhoto(), juce::jmax (1, cores / 10));
        }

        EXPECT_EQ (ThreadBudget::perPhoto(), juce::jmax (1, cores / 8));

        {
            ThreadBudget::Share lastPhotos (4);
            // setPhotos replaces the share's 4 with 1, so the total is 8 + 1 = 9 photos.
            lastPhotos.setPhotos (1);
            EXPECT_EQ (ThreadBudget::perPhoto(), juce::jmax (1, cores / 9));
        }

        // More photos than cores would divide to 0 threads; each still gets one.
        const ThreadBudget::Share many (10 * cores);
        EXPECT_EQ (ThreadBudget::perPhoto(), 1);
    }

    EXPECT_EQ (ThreadBudget::perPhoto(), cores);
}
