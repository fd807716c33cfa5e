#pragma once

#include <cstddef>

/** Blocking transfers of a whole message on a stream socket, for a helper process and
    the program's side of its socket pair; not for a thread that must not wait.

    Both go on through interrupted calls and return false at the socket's end or on an
    error. sendAll never raises SIGPIPE: it sends with MSG_NOSIGNAL, or where the system
    has none, the socket is expected to have SO_NOSIGPIPE set.

    Not on Windows, where the program starts no helper processes.
*/
namespace SocketTransfer
{
    /** Reads exactly size bytes from fd into data. */
    bool readAll (int fd, void* data, std::size_t size);

    /** Sends all of size bytes of data on fd. */
    bool sendAll (int fd, const void* data, std::size_t size);
}
