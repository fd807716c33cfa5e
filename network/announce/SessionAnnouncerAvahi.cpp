#include "SessionAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

namespace
{
std::string describeError (int error)
{
    if (error == AVAHI_ERR_NO_DAEMON || error == AVAHI_ERR_DISCONNECTED)
        return "avahi-daemon is not running";

    return std::string ("Avahi: ") + avahi_strerror (error);
}

/** The announcement through avahi-daemon, which speaks multicast DNS for the whole
    machine. Everything below runs on Avahi's poll thread, or under its lock.

    The client waits for a daemon that is not there yet (AVAHI_CLIENT_NO_FAIL). One that
    goes away takes the announcement with it and leaves the client disconnected for good,
    so a new client is made, which waits for the daemon to come back. */
class AvahiAnnouncer final : public SessionAnnouncer
{
public:
    AvahiAnnouncer (const juce::String& nameToAnnounce, int portToAnnounce, Callbacks callbacksToUse)
        : askedName (nameToAnnounce), name (nameToAnnounce.toStdString()), port (portToAnnounce),
          callbacks (std::move (callbacksToUse))
    {
    }

    ~AvahiAnnouncer() override
    {
        if (poll == nullptr)
            return;

        avahi_threaded_poll_stop (poll);

        // Freeing the client withdraws the announcement.
        if (client != nullptr)
            avahi_client_free (client);

        if (retry != nullptr)
            avahi_threaded_poll_get (poll)->timeout_free (retry);

        avahi_threaded_poll_free (poll);
    }

    bool begin()
    {
        poll = avahi_threaded_poll_new();

        if (poll == nullptr)
        {
            tell (describeNotAnnounced (askedName, "Avahi: out of memory"));
            return false;
        }

        const auto* api = avahi_threaded_poll_get (poll);
        retry = api->timeout_new (api, nullptr, onRetry, this);
        connect();

        if (avahi_threaded_poll_start (poll) < 0)
        {
            tell (describeNotAnnounced (askedName, "Avahi: its thread would not start"));
            return false;
        }

        return true;
    }

private:
    static constexpr int retrySeconds = 5;

    void connect()
    {
        int error = 0;
        client = avahi_client_new (avahi_threaded_poll_get (poll), AVAHI_CLIENT_NO_FAIL, onClientState, this, &error);

        // Without even the system's message bus: look again a while later.
        if (client == nullptr)
        {
            tellNotAnnounced (describeError (error));
            retryIn (retrySeconds);
        }
    }

    void retryIn (int seconds)
    {
        timeval when {};
        avahi_elapse_time (&when, seconds * 1000, 0);
        avahi_threaded_poll_get (poll)->timeout_update (retry, &when);
    }

    static void onRetry (AvahiTimeout*, void* self)
    {
        auto& announcer = *static_cast<AvahiAnnouncer*> (self);

        if (announcer.client != nullptr)
        {
            avahi_client_free (announcer.client);
            announcer.client = nullptr;
            announcer.group = nullptr;     // freed with its client
        }

        announcer.connect();
    }

    static void onClientState (AvahiClient* c, AvahiClientState state, void* self)
    {
        auto& announcer = *static_cast<AvahiAnnouncer*> (self);

        switch (state)
        {
            case AVAHI_CLIENT_S_RUNNING:
                announcer.publish (c);
                break;

            // The daemon is choosing the machine's own name: ours waits until it is running.
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                if (announcer.group != nullptr)
                    avahi_entry_group_reset (announcer.group);
                break;

            case AVAHI_CLIENT_CONNECTING:
                announcer.tellNotAnnounced ("avahi-daemon is not running");
                break;

            case AVAHI_CLIENT_FAILURE:
                // The client can't be freed inside its own callback: a new one is made soon after.
                announcer.tellNotAnnounced (describeError (avahi_client_errno (c)));
                announcer.retryIn (avahi_client_errno (c) == AVAHI_ERR_DISCONNECTED ? 0 : retrySeconds);
                break;
        }
    }

    void publish (AvahiClient* c)
    {
        if (group == nullptr)
        {
            group = avahi_entry_group_new (c, onGroupState, this);

            if (group == nullptr)
            {
                tellNotAnnounced (describeError (avahi_client_errno (c)));
                return;
            }
        }

        if (avahi_entry_group_is_empty (group))
            addService (c);
    }

    void addService (AvahiClient* c)
    {
        // IPv4 only: the session's ports are bound on IPv4.
        auto result = avahi_entry_group_add_service (group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, (AvahiPublishFlags) 0,
                                                     name.c_str(), serviceType, nullptr, nullptr, (uint16_t) port, nullptr);

        if (result == AVAHI_ERR_COLLISION)
        {
            addServiceUnderNextName (c);
            return;
        }

        if (result >= 0)
            result = avahi_entry_group_commit (group);

        if (result < 0)
            tellNotAnnounced (describeError (result));
    }

    // Another session on the network has the name: announce the next free one.
    void addServiceUnderNextName (AvahiClient* c)
    {
        auto* alternative = avahi_alternative_service_name (name.c_str());
        name = alternative;
        avahi_free (alternative);

        avahi_entry_group_reset (group);
        addService (c);
    }

    static void onGroupState (AvahiEntryGroup* g, AvahiEntryGroupState state, void* self)
    {
        auto& announcer = *static_cast<AvahiAnnouncer*> (self);
        auto* c = avahi_entry_group_get_client (g);

        switch (state)
        {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                announcer.tellAnnounced();
                break;

            case AVAHI_ENTRY_GROUP_COLLISION:
                announcer.addServiceUnderNextName (c);
                break;

            case AVAHI_ENTRY_GROUP_FAILURE:
                announcer.tellNotAnnounced (describeError (avahi_client_errno (c)));
                break;

            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING:
                break;
        }
    }

    void tellAnnounced()
    {
        const auto announced = juce::String::fromUTF8 (name.c_str());

        if (announced == askedName)
        {
            tell (describeAnnounced (announced));
            return;
        }

        if (callbacks.renamed != nullptr)
            callbacks.renamed (announced);

        tell (describeRenamed (askedName, announced));
    }

    void tellNotAnnounced (const std::string& reason)
    {
        tell (describeNotAnnounced (juce::String::fromUTF8 (name.c_str()), reason));
    }

    // Each line once, until what there is to say changes.
    void tell (const std::string& line)
    {
        if (line == lastLine)
            return;

        lastLine = line;

        if (callbacks.say != nullptr)
            callbacks.say (line);
    }

    const juce::String askedName;
    std::string name;       // the one announced: the asked one, or the one Avahi gave after a collision
    const int port;
    Callbacks callbacks;
    std::string lastLine;

    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiTimeout* retry = nullptr;
};
}

std::unique_ptr<SessionAnnouncer> SessionAnnouncer::start (const juce::String& name, int port, Callbacks callbacks)
{
    auto announcer = std::make_unique<AvahiAnnouncer> (name, port, std::move (callbacks));

    if (! announcer->begin())
        return nullptr;

    return announcer;
}
