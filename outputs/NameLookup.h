#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

/** A host name looked up on a thread of its own, which nothing waits for: a DNS server
    that never answers holds up no one, and the lookup is simply no longer asked about.
    The asker looks for the answer when it likes (its own deadline is its own). */
class NameLookup
{
public:
    explicit NameLookup (const std::string& host);

    /** The address found (as text), or empty where the name has none; nothing while the
        lookup goes on. */
    std::optional<std::string> getAnswer() const;

private:
    struct Shared
    {
        std::mutex lock;
        std::optional<std::string> answer;  // guarded by lock
    };

    std::shared_ptr<Shared> shared;
};
