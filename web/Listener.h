#pragma once

#include "Feed.h"
#include "WebNet.h"

/** Accepts the crew view's connections and starts a session for each. */
class Listener final : public std::enable_shared_from_this<Listener>
{
public:
    Listener (tcp::acceptor acceptor, std::shared_ptr<Feed> feed);

    void start()    { accept(); }

private:
    void accept();

    tcp::acceptor acceptor;
    net::steady_timer pause;
    std::shared_ptr<Feed> feed;
};
