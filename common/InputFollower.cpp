/*
 * Matches the open MIDI inputs to the devices that ports reports, whenever openAll() or follow()
 * is called. An opened device gets a unique name, a delivery made for that name, and a listener
 * that filters messages on the MIDI thread before passing them to it. Open inputs and refusals are
 * tracked by device identifier, while the changes returned go by name. Neither collection has a
 * lock, so the calls that touch them belong on one thread.
 */
#include "InputFollower.h"
#include "HandedOn.h"

#include <algorithm>

// Each input has a callback of its own, which knows the input's name.
struct InputFollower::Listener final : juce::MidiInputCallback
{
    Listener (juce::String inputName, Delivery deliveryToUse)
        : name (std::move (inputName)), delivery (std::move (deliveryToUse))
    {
    }

    // Called on the MIDI thread. What is not handed on goes no further than here.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (isHandedOn (message.getRawData(), message.getRawDataSize()))
            delivery (message);
    }

    const juce::String name;
    const Delivery delivery;
};

struct InputFollower::OpenInput
{
    juce::String identifier;
    std::unique_ptr<Listener> listener;

    // Deleted first: that waits for a delivery to the listener that is still running.
    std::unique_ptr<MidiInputPort> port;
};

InputFollower::InputFollower (MidiInputPorts& portsToUse, MakeDelivery makeDeliveryToUse)
    : ports (portsToUse), makeDelivery (std::move (makeDeliveryToUse))
{
}

InputFollower::MakeDelivery InputFollower::deliverAllTo (Receiver receiver)
{
    // All deliveries share one receiver, which lives until the last of them is gone; inputs on
    // different MIDI threads may call it at the same time.
    return [shared = std::make_shared<const Receiver> (std::move (receiver))] (const juce::String& inputName) -> Delivery
    {
        return [shared, inputName] (const juce::MidiMessage& message) { (*shared) (inputName, message); };
    };
}

InputFollower::~InputFollower()
{
    closeAll();
}

void InputFollower::closeAll()
{
    // Every input is stopped before the first is deleted, so none delivers while the
    // others wait for their closing.
    for (auto& input : inputs)
        input.port->stop();

    inputs.clear();
}

// Unlike follow(), this does not consult refused, so a device that failed before is tried again at
// each call.
InputFollower::Changes InputFollower::openAll()
{
    Changes changes;

    for (const auto& device : ports.getAvailableDevices())
        if (! isOpen (device.identifier))
            open (device, changes);

    return changes;
}

// Closing comes before opening, so a name given up by a vanished input is free for one that
// appears in the same look.
InputFollower::Changes InputFollower::follow()
{
    Changes changes;
    const auto devices = ports.getAvailableDevices();
    const auto isPresent = [&devices] (const juce::String& identifier)
    {
        return std::any_of (devices.begin(), devices.end(), [&] (const auto& d) { return d.identifier == identifier; });
    };

    for (auto it = inputs.begin(); it != inputs.end();)
    {
        if (isPresent (it->identifier))
        {
            ++it;
            continue;
        }

        // Read before the erase, which destroys the listener that holds the name.
        changes.closed.add (it->listener->name);
        it->port->stop();
        it = inputs.erase (it);
    }

    for (auto it = refused.begin(); it != refused.end();)
        it = isPresent (*it) ? std::next (it) : refused.erase (it);

    for (const auto& device : devices)
        if (! isOpen (device.identifier) && refused.count (device.identifier) == 0)
            open (device, changes);

    return changes;
}

juce::StringArray InputFollower::getNames() const
{
    juce::StringArray names;

    for (const auto& input : inputs)
        names.add (input.listener->name);

    return names;
}

void InputFollower::open (const juce::MidiDeviceInfo& device, Changes& changes)
{
    const auto name = makeUniqueName (device.name);
    auto delivery = makeDelivery (name);
    auto listener = std::make_unique<Listener> (name, std::move (delivery));

    if (listener->delivery == nullptr)
    {
        changes.refused.add (device.name);
        refused.insert (device.identifier);
        return;
    }

    // The listener is passed by reference and stays at the same address when its unique_ptr moves
    // into the list below.
    if (auto port = ports.openDevice (device, *listener))
    {
        changes.opened.add (listener->name);
        inputs.push_back ({ device.identifier, std::move (listener), std::move (port) });
        inputs.back().port->start();
        return;
    }

    changes.refused.add (device.name);
    refused.insert (device.identifier);
}

bool InputFollower::isOpen (const juce::String& identifier) const
{
    return std::any_of (inputs.begin(), inputs.end(), [&] (const auto& i) { return i.identifier == identifier; });
}

// Takes the first free name: with "NAME" and "NAME (2)" open, a third gets "NAME (3)"; once "NAME"
// closes, the next newcomer gets the plain name again.
juce::String InputFollower::makeUniqueName (const juce::String& name) const
{
    const auto isTaken = [this] (const juce::String& candidate)
    {
        return std::any_of (inputs.begin(), inputs.end(), [&] (const auto& i) { return i.listener->name == candidate; });
    };

    auto unique = name;

    for (int n = 2; isTaken (unique); ++n)
        unique = name + " (" + juce::String (n) + ")";

    return unique;
}
