#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

/** What an output has yet to send: the newest value of each variable, so that a target
    that waits is sent each variable's last value once, never a backlog, and never an
    older value after a newer one.

    A value is waiting until it is taken to be sent; one whose sending failed waits
    again, unless a newer one came meanwhile. Variables are taken in the order in which
    they came to wait, so that one that changes all the time holds up no other. A value
    is kept (to be sent again when the target comes back) in at most maxValueBytes, and
    at most maxVariables are kept: beyond, the one sent longest ago goes. Used on one
    thread at a time.
*/
class LatestValues
{
public:
    static constexpr std::size_t maxVariables = 1100;
    static constexpr std::size_t maxValueBytes = 256;

    struct Taken
    {
        std::string name, value, meaning;
        std::uint64_t version = 0;
    };

    /** Sets a variable's newest value; meaning says what it is, for people. */
    void put (const std::string& name, const std::string& value, const std::string& meaning);

    /** The value that has waited longest, now taken to be sent; none where none waits. */
    std::optional<Taken> takeNext();

    /** A taken value that could not be sent waits again, unless a newer one does. */
    void putBack (const Taken& taken);

    /** The target has none of this variable: it waits no more until retryMissing(). */
    void setMissing (const std::string& name);

    /** The variables that the target had none of wait again (it may have them now). */
    void retryMissing();

    /** Every variable waits again: the target may have lost them. */
    void sendAllAgain();

    std::size_t getNumWaiting() const noexcept      { return numWaiting; }
    std::size_t getNumVariables() const noexcept    { return entries.size(); }

private:
    enum class State { waiting, sent, missing };

    struct Entry
    {
        std::string value, meaning;
        std::uint64_t version = 0, order = 0;
        State state = State::waiting;
    };

    void setState (Entry& entry, State state);
    void makeRoom();

    std::map<std::string, Entry> entries;
    std::uint64_t nextVersion = 1;
    std::size_t numWaiting = 0;
};
