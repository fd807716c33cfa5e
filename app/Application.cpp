#include "Application.h"

void ORBALINEApplication::initialise (const juce::String&)
{
    // The monitor has no options: the command line is ignored.
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), createMainComponent());
}

void ORBALINEApplication::shutdown()
{
    mainWindow = nullptr;
}

void ORBALINEApplication::anotherInstanceStarted (const juce::String&)
{
}

void ORBALINEApplication::systemRequestedQuit()
{
    quit();
}

std::unique_ptr<MainComponent> ORBALINEApplication::createMainComponent()
{
    return std::make_unique<MainComponent>();
}

ORBALINEApplication::MainWindow::MainWindow (const juce::String& name, std::unique_ptr<MainComponent> content)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);

    // The content has already given itself the saved size, and moves the window to
    // the saved position as it is adopted, so the window is never shown elsewhere.
    setContentOwned (content.release(), true);
    setVisible (true);
    setAlwaysOnTop (true);
    setResizable (true, false);
}

void ORBALINEApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
