// An empty JUCE window of the monitor's size, place and style, built from the same JUCE:
// what any JUCE program on this machine costs, for the whole-program figures.
#include <juce_gui_basics/juce_gui_basics.h>

class BareWindowApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override       { return "Bare"; }
    const juce::String getApplicationVersion() override    { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<Window>();
    }

    void shutdown() override
    {
        window = nullptr;
    }

private:
    struct Window final : public juce::DocumentWindow
    {
        Window() : DocumentWindow ("Bare", juce::Colours::lightgrey, DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setBounds (500, 500, 500, 300);
            setVisible (true);
            setAlwaysOnTop (true);
            setResizable (true, false);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }
    };

    std::unique_ptr<Window> window;
};

START_JUCE_APPLICATION (BareWindowApplication)
