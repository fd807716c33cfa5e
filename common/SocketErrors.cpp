/*
 * Hides the differences between Winsock and POSIX sockets in reading errors and setting an option.
 */
#include "SocketErrors.h"

#include <cerrno>
#include <cstring>

#if defined (_WIN32)
 #include <winsock2.h>
 using SocketHandle = SOCKET;
#else
 #include <sys/socket.h>
 using SocketHandle = int;
#endif

// Call it right after the failing call, since a later one may replace the stored code.
std::string SocketErrors::getLastSocketError()
{
   #if defined (_WIN32)
    switch (const auto code = WSAGetLastError())
    {
        case WSAEADDRINUSE:     return "Address already in use";
        case WSAEADDRNOTAVAIL:  return "Cannot assign requested address";
        case WSAEACCES:         return "Permission denied";
        default:                return "socket error " + std::to_string (code);
    }
   #else
    return std::strerror (errno);
   #endif
}

void SocketErrors::setReceiveBufferSize (int socketHandle, int size)
{
    // Winsock wants a char pointer here, which POSIX's void pointer also accepts. The result is
    // ignored, so a refusal leaves the buffer as it was.
    setsockopt ((SocketHandle) socketHandle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*> (&size), sizeof (size));
}
