#include "Application.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <atomic>
 #include <csignal>

namespace
{
    // A signal handler may do next to nothing safely: it only raises this flag, and the
    // message thread, which checks it on a timer, asks the application to quit.
    std::atomic<bool> quitSignalled { false };
    static_assert (std::atomic<bool>::is_always_lock_free);

    void raiseQuitFlag (int)
    {
        quitSignalled = true;
    }

    // SIGTERM is how kill, systemd and session managers ask a program to end, SIGHUP
    // how a closing terminal does. (JUCE handles SIGINT itself.)
    bool watchQuitSignals()
    {
        struct sigaction action {};
        action.sa_handler = raiseQuitFlag;
        sigemptyset (&action.sa_mask);

        for (auto signal : { SIGTERM, SIGHUP })
            sigaction (signal, &action, nullptr);

        return true;
    }

    bool takeQuitSignal()
    {
        return quitSignalled.exchange (false);
    }
}
#else
namespace
{
    bool watchQuitSignals()    { return false; }
    bool takeQuitSignal()      { return false; }
}
#endif

namespace
{
    constexpr int quitSignalCheckMs = 100;
}

ORBALINEApplication::ORBALINEApplication (MonitorSources sourcesToUse)
    : sources (std::move (sourcesToUse))
{
}

void ORBALINEApplication::initialise (const juce::String&)
{
    // The command line was read before the application started (runMonitor).
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), createMainComponent (std::move (sources)));

    if (watchQuitSignals())
        startTimer (quitSignalCheckMs);
}

void ORBALINEApplication::shutdown()
{
    stopTimer();
    mainWindow = nullptr;
}

void ORBALINEApplication::anotherInstanceStarted (const juce::String&)
{
}

void ORBALINEApplication::systemRequestedQuit()
{
    quit();
}

void ORBALINEApplication::timerCallback()
{
    if (takeQuitSignal())
        systemRequestedQuit();
}

std::unique_ptr<MainComponent> ORBALINEApplication::createMainComponent (MonitorSources sourcesToUse)
{
    return std::make_unique<MainComponent> (std::move (sourcesToUse));
}

ORBALINEApplication::MainWindow::MainWindow (const juce::String& name, std::unique_ptr<MainComponent> content)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);

    // The content has already given itself the saved size, and moves the window to
    // the saved position as it is adopted, so the window is never shown elsewhere.
    setContentOwned (content.release(), true);

    // On the desktop, each of these would replace the native window, and JUCE brings
    // each replacement to the front, which maps it: the window would blink. So the
    // window is made what it is first, and goes on the desktop once.
    setAlwaysOnTop (true);
    setResizable (true, false);
    addToDesktop();
    setVisible (true);
}

void ORBALINEApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
