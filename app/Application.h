#pragma once

#include "../monitor/MainComponent.h"

/** The Cindravox application: one always-on-top window showing the last MSC message. */
class ORBALINEApplication : public juce::JUCEApplication,
                            private juce::Timer
{
public:
    /** sources: what the monitor takes in beside the MIDI inputs present at its start;
        display: how its window shows it. */
    explicit ORBALINEApplication (MonitorSources sources = {}, MonitorDisplay display = {});

    const juce::String getApplicationName() override       { return "Cindravox"; }
    const juce::String getApplicationVersion() override    { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    class MainWindow final : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, std::unique_ptr<MainComponent> content);
        ~MainWindow() override;

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

protected:
    /** The window's content; a monitor on the machine's own MIDI inputs and sources. */
    virtual std::unique_ptr<MainComponent> createMainComponent (MonitorSources sources, MonitorDisplay display);

private:
    // Passes on a quit request that came as a signal (SIGTERM, SIGHUP).
    void timerCallback() override;

    MonitorSources sources;
    MonitorDisplay display;
    std::unique_ptr<MainWindow> mainWindow;
};
