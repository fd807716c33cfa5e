#pragma once

#include "MidiInputPorts.h"

#include <functional>
#include <list>
#include <set>

/** Keeps every MIDI input that ports offers open, as inputs come and go.

    openAll() opens what is there; each follow() then opens the inputs that appeared
    since and closes those that went away. An input that will not open is tried again
    only once it has gone away and come back. Each input is given a name of its own:
    two inputs of the same name are told apart as "NAME" and "NAME (2)". Only the
    messages that isHandedOn() accepts are delivered.

    Everything but the deliveries happens on the thread that made the follower.
*/
class InputFollower
{
public:
    /** Called on a MIDI thread for every message of one input that is handed on. */
    using Delivery = std::function<void (const juce::MidiMessage& message)>;

    /** Called on the follower's thread as an input opens, with its name: its delivery,
        which is destroyed once no delivery from that input can run any more. An empty
        one leaves the input unopened, refused. */
    using MakeDelivery = std::function<Delivery (const juce::String& inputName)>;

    /** Called on a MIDI thread, with the input's name, where one receiver serves all. */
    using Receiver = std::function<void (const juce::String& inputName, const juce::MidiMessage& message)>;

    /** What a look at the inputs changed, by the inputs' names. */
    struct Changes
    {
        juce::StringArray opened, closed, refused;
    };

    /** Opens nothing yet; ports must outlive the follower. */
    InputFollower (MidiInputPorts& ports, MakeDelivery makeDelivery);

    /** Every input delivers to receiver. */
    static MakeDelivery deliverAllTo (Receiver receiver);

    /** Closes every input; returns once no delivery from them is running. */
    ~InputFollower();

    Changes openAll();
    Changes follow();

    /** Stops and closes every input. */
    void closeAll();

    int getNumOpen() const noexcept     { return (int) inputs.size(); }
    juce::StringArray getNames() const;

private:
    struct Listener;
    struct OpenInput;

    void open (const juce::MidiDeviceInfo& device, Changes& changes);
    bool isOpen (const juce::String& identifier) const;
    juce::String makeUniqueName (const juce::String& name) const;

    MidiInputPorts& ports;
    const MakeDelivery makeDelivery;
    std::list<OpenInput> inputs;
    std::set<juce::String> refused;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputFollower)
};
