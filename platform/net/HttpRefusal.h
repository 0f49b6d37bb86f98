#pragma once
// The answer of an HTTP server that refuses a request and closes: a status
// line, no body and "Connection: close". Shared by every server of the
// system, so that a refusal reads the same whichever server gives it.
namespace tamor_platform {

// Sends "HTTP/1.1 <statusLine>" with an empty body and "Connection: close"
// without waiting: a client that reads nothing gets no refusal rather than
// holding the server. False when not all of it could be sent.
bool SendHttpRefusal(int fd, const char* statusLine);

}  // namespace tamor_platform
