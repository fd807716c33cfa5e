#include "OwnProcess.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// Under qemu-user without binfmt_misc, a program cannot start itself again: its helpers
// are left out there, and the programs do their work themselves.
#if ! JUCE_WINDOWS && ! CINDRAVOX_EMULATED

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace
{
    bool waitUntilEnded (OwnProcess::Child& child, int& status)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (OwnProcess::hasEnded (child, status))
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return false;
    }
}

TEST (OwnProcess, AHelperIsTheProgramStartedAgainInItsRoleAndAnswersOnItsSocket)
{
    std::string reason;
    auto child = OwnProcess::start ("test-echo", false, reason);
    ASSERT_TRUE (child.isRunning()) << reason;

    // Threads of the program, which a fork would copy in whatever state they were,
    // do not matter to a helper started from the executable.
    std::thread busy ([] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); });

    const std::string text = "GO 38";
    ASSERT_EQ (::write (child.socket, text.data(), text.size()), (ssize_t) text.size());
    std::string answer (text.size(), '\0');
    std::size_t numRead = 0;

    while (numRead < answer.size())
    {
        const auto result = ::read (child.socket, answer.data() + numRead, answer.size() - numRead);
        ASSERT_GT (result, 0);
        numRead += (std::size_t) result;
    }

    EXPECT_EQ (answer, text);
    busy.join();

    // It ignores the signals that ask the program to quit: only its socket ends it.
    ::kill (child.pid, SIGTERM);
    int status = -1;
    EXPECT_FALSE (OwnProcess::hasEnded (child, status));

    OwnProcess::stop (child, 10000);
    EXPECT_FALSE (child.isRunning());
    EXPECT_EQ (child.socket, -1);
}

TEST (OwnProcess, AHelperThatIsKilledIsReapedWithItsSignal)
{
    std::string reason;
    auto child = OwnProcess::start ("test-echo", false, reason);
    ASSERT_TRUE (child.isRunning()) << reason;

    ::kill (child.pid, SIGKILL);
    int status = -1;
    ASSERT_TRUE (waitUntilEnded (child, status));
    EXPECT_EQ (status, 128 + SIGKILL);
    EXPECT_FALSE (child.isRunning());
}

#endif
