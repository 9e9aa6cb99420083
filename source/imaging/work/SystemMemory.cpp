/*
 * Finds how many more bytes the process can take: it starts from the room left in the control
 * groups and lowers that by MemAvailable and by what the address-space and data limits leave. Each
 * bound is a byte count in which unlimited is the largest value, so taking the minimum needs no
 * special case for a bound that is not set. Nothing is cached: the files are read again on each
 * call, and the answer holds only for that moment.
 */
#include "imaging/work/SystemMemory.h"

#include <fstream>
#include <new>
#include <sstream>

#include <sys/resource.h>

namespace ochrella::imaging
{

namespace
{
    using Int = juce::int64;

    // A file's first number, or unlimited where it holds none ("max").
    Int readNumber (const std::string& path)
    {
        std::ifstream in (path);
        long long value = 0;

        if (in >> value && value >= 0)
            return (Int) value;

        // A file that cannot be opened and a number too large for long long also end here.
        return SystemMemory::unlimited;
    }

    // The kilobytes on the line of /proc/meminfo or /proc/self/status named `key:`.
    Int readKilobytes (const std::string& path, const std::string& key)
    {
        std::ifstream in (path);

        // The colon is compared too, so a longer key beginning with the same letters does not
        // match.
        for (std::string line; std::getline (in, line);)
            if (line.compare (0, key.size() + 1, key + ":") == 0)
            {
                std::istringstream fields (line.substr (key.size() + 1));
                long long kilobytes = 0;

                if (fields >> kilobytes)
                    return (Int) kilobytes * 1024;
            }

        // Not found: available() ignores this for MemAvailable, and leftBelow() takes it as
        // nothing used.
        return -1;
    }

    // With a limit of 100, 30 used leaves 70, 130 used leaves 0 and an unknown use of -1 leaves
    // 100.
    Int leftBelow (Int limit, Int used)
    {
        if (limit == SystemMemory::unlimited)
            return limit;

        return juce::jmax<Int> (0, limit - juce::jmax<Int> (0, used));
    }

    // The tightest of a group and those above it: a limit set on a parent
    // (a systemd slice) bounds the group too.
    Int leftInGroups (const std::string& mount, std::string group, const char* limitFile, const char* usageFile)
    {
        Int left = SystemMemory::unlimited;

        // Group /a/b is read at mount/a/b, then mount/a, then mount itself, where the loop
        // returns.
        for (;;)
        {
            const auto folder = mount + (group == "/" ? std::string() : group);
            const auto limit = readNumber (folder + "/" + limitFile);

            // cgroup v1 says "no limit" with a number near the largest one.
            if (limit < ((Int) 1 << 60))
                left = juce::jmin (left, leftBelow (limit, readNumber (folder + "/" + usageFile)));

            if (group.empty() || group == "/")
                return left;

            const auto slash = group.rfind ('/');
            group = slash == 0 || slash == std::string::npos ? std::string ("/") : group.substr (0, slash);
        }
    }

    Int leftInControlGroup (const std::string& root)
    {
        std::ifstream in (root + "/proc/self/cgroup");
        Int left = SystemMemory::unlimited;

        for (std::string line; std::getline (in, line);)
        {
            // "0::/path" (v2) or "4:memory:/path" (v1).
            const auto first = line.find (':'), second = line.find (':', first + 1);

            if (first == std::string::npos || second == std::string::npos)
                continue;

            const auto controllers = line.substr (first + 1, second - first - 1);
            const auto group = line.substr (second + 1);

            // The v2 line names no controllers. For v1 the list is wrapped in commas, so
            // "cpu,memory" matches but a name that merely contains "memory" does not.
            if (controllers.empty())
                left = juce::jmin (left, leftInGroups (root + "/sys/fs/cgroup", group, "memory.max", "memory.current"));
            else if (("," + controllers + ",").find (",memory,") != std::string::npos)
                left = juce::jmin (left, leftInGroups (root + "/sys/fs/cgroup/memory", group,
                                                       "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }

        return left;
    }

    Int leftUnderLimit (juce::uint64 limit, Int used)
    {
        // Tested before the cast below, which would turn such large values negative.
        if (limit == (juce::uint64) RLIM_INFINITY || limit >= (juce::uint64) SystemMemory::unlimited)
            return SystemMemory::unlimited;

        return leftBelow ((Int) limit, used);
    }
}

juce::int64 SystemMemory::available (const std::string& root, Limits limits)
{
    auto left = leftInControlGroup (root);

    if (const auto free = readKilobytes (root + "/proc/meminfo", "MemAvailable"); free >= 0)
        left = juce::jmin (left, free);

    const auto status = root + "/proc/self/status";
    left = juce::jmin (left, leftUnderLimit (limits.addressSpace, readKilobytes (status, "VmSize")));
    left = juce::jmin (left, leftUnderLimit (limits.data, readKilobytes (status, "VmData")));
    return left;
}

juce::int64 SystemMemory::available() noexcept
{
    rlimit addressSpace {}, data {};
    // Preset to no limit, so a getrlimit that fails leaves that bound out.
    addressSpace.rlim_cur = data.rlim_cur = RLIM_INFINITY;
    (void) ::getrlimit (RLIMIT_AS, &addressSpace);
    (void) ::getrlimit (RLIMIT_DATA, &data);

    try
    {
        // With an empty root the paths start at /proc and /sys.
        return available ({}, { (juce::uint64) addressSpace.rlim_cur, (juce::uint64) data.rlim_cur });
    }
    catch (...)
    {
        // Building the paths and reading lines allocates and may throw; 0 makes require() refuse
        // any positive amount.
        return 0;
    }
}

bool SystemMemory::allocationsCanFail() noexcept
{
    rlimit addressSpace {}, data {};
    return (::getrlimit (RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
        || (::getrlimit (RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
}

void SystemMemory::require (juce::int64 bytes)
{
    if (bytes > available())
        throw std::bad_alloc();
}

} // namespace ochrella::imaging
