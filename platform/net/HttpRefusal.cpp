/*
 * Sends a refusal in a loop that carries on after partial sends and gives up once the socket would
 * block; fd stays open for the caller.
 */
#include "platform/net/HttpRefusal.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace tamor_platform {

bool SendHttpRefusal(int fd, const char* statusLine) {
    const std::string refusal =
        std::string("HTTP/1.1 ") + statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    size_t sent = 0;
    while (sent < refusal.size()) {
        // With MSG_NOSIGNAL a closed peer gives an error, not a SIGPIPE.
        const ssize_t n = ::send(fd, refusal.data() + sent, refusal.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tamor_platform
