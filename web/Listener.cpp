/*
 * Accepts connections one after another: the handler starts a session for the new socket and then
 * accepts again, so one accept is pending at a time.
 */
#include "Listener.h"
#include "HttpSession.h"

Listener::Listener (tcp::acceptor acceptorToUse, std::shared_ptr<Feed> feedToUse)
    : acceptor (std::move (acceptorToUse)),
      pause (acceptor.get_executor()),
      feed (std::move (feedToUse))
{
}

void Listener::accept()
{
    acceptor.async_accept ([self = shared_from_this()] (beast::error_code ec, tcp::socket socket)
    {
        // The acceptor was closed or cancelled; ending the chain here lets go of the listener.
        if (ec == net::error::operation_aborted)
            return;

        if (! ec)
        {
            std::make_shared<HttpSession> (std::move (socket), self->feed)->start();
            return self->accept();
        }

        // Out of file descriptors, say: accepting again at once would only spin.
        self->pause.expires_after (std::chrono::milliseconds (100));
        self->pause.async_wait ([self] (beast::error_code) { self->accept(); });
    });
}
