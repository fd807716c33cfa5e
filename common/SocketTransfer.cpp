#include "SocketTransfer.h"

#ifndef _WIN32

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
   #ifdef MSG_NOSIGNAL
    constexpr int sendFlags = MSG_NOSIGNAL;
   #else
    constexpr int sendFlags = 0;    // SO_NOSIGPIPE is set on the socket instead
   #endif

    // Repeats a transfer (a read or a send) until all of size bytes have gone; false at
    // the socket's end or on an error.
    template <typename Byte, typename Transfer>
    bool transferAll (Byte* bytes, std::size_t size, Transfer transfer)
    {
        while (size > 0)
        {
            const auto result = transfer (bytes, size);

            if (result < 0 && errno == EINTR)
                continue;

            if (result <= 0)
                return false;

            bytes += result;
            size -= (std::size_t) result;
        }

        return true;
    }
}

bool SocketTransfer::readAll (int fd, void* data, std::size_t size)
{
    return transferAll (static_cast<char*> (data), size, [fd] (char* bytes, std::size_t n) { return ::read (fd, bytes, n); });
}

bool SocketTransfer::sendAll (int fd, const void* data, std::size_t size)
{
    return transferAll (static_cast<const char*> (data), size,
                        [fd] (const char* bytes, std::size_t n) { return ::send (fd, bytes, n, sendFlags); });
}

#endif
