#include "ToolIdentity.h"

namespace
{
    class ToolIdentity final : public juce::JUCEApplicationBase
    {
    public:
        ToolIdentity (juce::String toolName, juce::String toolVersion)
            : name (std::move (toolName)), version (std::move (toolVersion))
        {
        }

        const juce::String getApplicationName() override                            { return name; }
        const juce::String getApplicationVersion() override                         { return version; }
        bool moreThanOneInstanceAllowed() override                                  { return true; }
        void initialise (const juce::String&) override                              {}
        void shutdown() override                                                    {}
        void anotherInstanceStarted (const juce::String&) override                  {}
        void systemRequestedQuit() override                                         {}
        void suspended() override                                                   {}
        void resumed() override                                                     {}
        void unhandledException (const std::exception*, const juce::String&, int) override {}

    private:
        const juce::String name, version;
    };
}

std::unique_ptr<juce::JUCEApplicationBase> makeToolIdentity (const juce::String& name, const juce::String& version)
{
    // JUCE expects the application object of a program of its own, which the tool is,
    // to have a factory; it is never called, since the tool never runs as a JUCE
    // application.
    if (juce::JUCEApplicationBase::createInstance == nullptr)
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    return std::make_unique<ToolIdentity> (name, version);
}
