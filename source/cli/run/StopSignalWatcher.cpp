/*
 * Blocks the three stop signals and reads them on one thread through a signalfd, polled together
 * with an eventfd that the destructor writes to. The first signal goes to the callback, the next
 * ends the process. The mask is set before the thread starts, so the thread inherits it, and the
 * descriptors are closed only after the join.
 */
#include "cli/run/StopSignalWatcher.h"

#include <csignal>
#include <system_error>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace ochrella::cli
{

namespace
{
    sigset_t stopSignals()
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGINT);
        sigaddset (&set, SIGTERM);
        sigaddset (&set, SIGHUP);
        return set;
    }

    // The default action of the signal (ending the process), now.
    [[noreturn]] void dieOf (int signalNumber)
    {
        ::signal (signalNumber, SIG_DFL);
        // While blocked, the signal would only stay pending after raise. The exit code follows the
        // shell convention, 130 for SIGINT (2).
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, signalNumber);
        ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
        ::raise (signalNumber);
        ::_exit (128 + signalNumber);
    }
}

StopSignalWatcher::StopSignalWatcher (std::function<void (int)> onSignal)
    : onFirstSignal (std::move (onSignal))
{
    const auto set = stopSignals();
    ::pthread_sigmask (SIG_BLOCK, &set, nullptr);
    signalFd = ::signalfd (-1, &set, SFD_CLOEXEC);
    wakeFd = ::eventfd (0, EFD_CLOEXEC);

    // Where the system refuses the thread (a low ulimit -u), the signals keep
    // their default action: they end the run at once, which still leaves no
    // half-written result.
    try
    {
        thread = std::thread ([this] { watch(); });
    }
    catch (const std::system_error&)
    {
        ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
    }
}

StopSignalWatcher::~StopSignalWatcher()
{
    const uint64_t one = 1;
    (void) ::write (wakeFd, &one, sizeof (one));

    // join would throw where the constructor was refused a thread.
    if (thread.joinable())
        thread.join();

    ::close (signalFd);
    ::close (wakeFd);
}

void StopSignalWatcher::watch()
{
    bool signalledBefore = false;

    for (;;)
    {
        pollfd fds[] = { { signalFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };

        if (::poll (fds, 2, -1) < 0)
            continue;   // EINTR

        // Looked at first, so a stop signal arriving together with the destructor's wake is not
        // handed out.
        if ((fds[1].revents & POLLIN) != 0)
            return;

        signalfd_siginfo info {};

        if ((fds[0].revents & POLLIN) == 0 || ::read (signalFd, &info, sizeof (info)) != (ssize_t) sizeof (info))
            continue;

        if (signalledBefore)
            dieOf ((int) info.ssi_signo);

        signalledBefore = true;
        // Runs on this thread: the next signal is read only after the callback returns.
        onFirstSignal ((int) info.ssi_signo);
    }
}

} // namespace ochrella::cli
