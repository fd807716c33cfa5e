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

ORBALINEApplication::ORBALINEApplication (MonitorSources sourcesToUse, MonitorDisplay displayToUse)
    : sources (std::move (sourcesToUse)),
      display (std::move (displayToUse))
{
}

void ORBALINEApplication::initialise (const juce::String&)
{
    // The command line was read before the application started (runMonitor).
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), createMainComponent (std::move (sources), std::move (display)));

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

std::unique_ptr<MainComponent> ORBALINEApplication::createMainComponent (MonitorSources sourcesToUse, MonitorDisplay displayToUse)
{
    return std::make_unique<MainComponent> (std::move (sourcesToUse), std::move (displayToUse));
}

ORBALINEApplication::MainWindow::MainWindow (const juce::String& name, std::unique_ptr<MainComponent> content)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons, false)
{
    const auto fullScreen = content->isFullScreen();

    // Full screen has no frame at all: neither the system's nor JUCE's own title bar.
    if (fullScreen)
        setTitleBarHeight (0);
    else
        setUsingNativeTitleBar (true);

    // The content has already given itself the saved size, and moves the window to
    // the saved position as it is adopted, so the window is never shown elsewhere.
    setContentOwned (content.release(), true);

    // On the desktop, each of these would replace the native window, and JUCE brings
    // each replacement to the front, which maps it: the window would blink. So the
    // window is made what it is first, and goes on the desktop once.
    setAlwaysOnTop (true);
    setResizable (! fullScreen, false);
    addToDesktop();

    // Kiosk mode is JUCE's full screen: the window covers the display, and on Windows
    // and macOS the taskbar, dock and menu bar too.
    if (fullScreen)
        juce::Desktop::getInstance().setKioskModeComponent (this, false);

    setVisible (true);
}

ORBALINEApplication::MainWindow::~MainWindow()
{
    // JUCE keeps the kiosk window's address, which must not outlive it.
    auto& desktop = juce::Desktop::getInstance();

    if (desktop.getKioskModeComponent() == this)
        desktop.setKioskModeComponent (nullptr);
}

void ORBALINEApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
