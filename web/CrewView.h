#pragma once

#include "EventHistory.h"
#include "ReportChoices.h"
#include "ShowLogReader.h"
#include "ShowState.h"
#include "ShownMessage.h"
#include "WebTimeouts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** What the crew view starts with (CrewView::Setup); outside the class, so that its
    defaults can stand in the default argument of CrewView::open(). */
struct CrewViewSetup
{
    /** Messages of earlier runs, oldest first, to be kept as if just published. */
    std::vector<ShownMessage> kept;

    /** The number of this run's first message; chosen here where it is not given. */
    std::optional<EventHistory::Id> firstId;

    /** What reads the show log's folder, whose days are served under /log/ and whose
        show report under /report/; none where null. */
    std::shared_ptr<ShowLogReader> logReader;

    /** Whether the messages that the log kept are read from its folder too, once
        serving, and taken into the history before this run's (see Feed::restore):
        asked for again until the folder answers. Those not numbered below firstId
        are left out. */
    bool restoreKept = false;

    /** Where every department is, kept by whoever publishes; one of the crew view's
        own where none is given. */
    std::shared_ptr<ShowState> show;

    /** The bytes that may wait for one viewer before it is disconnected (it comes
        back and catches up); 0 for WebLimits::maxBacklogBytes. Smaller in tests. */
    std::size_t viewerAllowance = 0;

    /** How the show report served under /report/ divides the log. */
    ReportSettings report;
};

/** The crew view: a read-only web page that shows the last MSC message as the monitor's
    window does, with the recent messages and their times and sources, live in any
    browser on the network.

    It serves the page, its files, the kept messages (/messages) and the live feed
    (/events, Server-Sent Events) from a thread of its own. Messages are handed to it
    with publish(), which never waits for the network or for a viewer.
*/
class CrewView
{
public:
    using Setup = CrewViewSetup;

    /** Starts serving on port, on every interface or on one IPv4 address. Returns null
        and the reason (the system's words) where the port cannot be had. Port 0 takes
        any free port. */
    static std::unique_ptr<CrewView> open (int port, const std::string& bindAddress, std::string& reason,
                                           WebTimeouts timeouts = {}, Setup setup = {});

    /** Stops serving and ends every connection. */
    ~CrewView();

    using Message = ShownMessage;

    /** Hands a message to the viewers under the number after the last; callable from
        any thread. */
    void publish (const MscInfo& msc, juce::Time arrival, const juce::String& source);

    /** Hands messages that arrived together to the viewers, who are sent them together.
        Each comes with its number, higher than any before. The show's state takes them
        in here, on the calling thread. */
    void publish (std::vector<Message> messages);

    /** The same, for messages that the show's state has already taken in: each with
        what it changed there. */
    void publish (std::vector<Message> messages, std::vector<ShowState::Change> changes);

    /** The show's state that the crew view reads. */
    const std::shared_ptr<ShowState>& getShow() const noexcept;

    /** Tells the viewers of now something that happened to a source (packets lost from a
        network MIDI participant): a row of the history, not kept, that flashes nothing. */
    void note (juce::Time time, const juce::String& source, const std::string& text);

    /** Tells every viewer, now and later, something about the monitor (the show log
        cannot be written, and when it can again). Nothing flashes for it. */
    void notify (const std::string& text);

    /** Tells every viewer an alert (its JSON object), kept with the current
        performance's for /alerts.json and for viewers that join later; any thread. */
    void alert (const std::string& json);

    /** The current performance's alerts are done with; any thread. */
    void clearAlerts();

    /** What the alerts compare with, or why nothing; any thread. */
    void setReference (const std::string& text);

    /** The port that is served (the one asked for, or the one taken for port 0). */
    int getPort() const noexcept;

    /** The addresses to type into a browser: one for each of the machine's IPv4
        addresses that is served, http://ADDRESS:PORT/ */
    std::vector<std::string> getUrls() const;

    /** How a port and address are named in messages: "web port 8080", or
        "web port 8080 on 192.168.1.20". */
    static std::string describe (int port, const std::string& bindAddress);

private:
    struct Impl;
    explicit CrewView (std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl;
};
