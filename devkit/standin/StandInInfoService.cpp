/*
 * Answers two information paths from values set beforehand and reports requests to a logger when
 * one is set. Attach makes Answer the server's handler. Answer splits the target with
 * ParseQueryTarget, chooses a reply under mutex_, then hands the parsed request and its status to
 * the logger. JsonString escapes both the version in a reply and the text built by
 * InfoRequest::Json.
 */
#include "devkit/standin/StandInInfoService.h"

#include <cstdio>

namespace tamor_devkit {

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, a slash. A malformed or cut escape, such as
            // "%G1" or a trailing "%4", fails the test above and is kept as it stands.
            out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // Taken as unsigned, bytes from 0x80 up do not fall below 0x20, so UTF-8 text passes through
    // unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

void ParseQueryTarget(const std::string& target, std::string* path, std::map<std::string, std::string>* fields) {
    const size_t q = target.find('?');
    *path = target.substr(0, q);
    fields->clear();
    if (q == std::string::npos) return;
    size_t at = q + 1;
    while (at <= target.size()) {
        size_t amp = target.find('&', at);
        if (amp == std::string::npos) amp = target.size();
        const std::string pair = target.substr(at, amp - at);
        if (!pair.empty()) {
            // The pair is split at its first "=" before decoding, so an encoded "%3D" stays inside
            // its name or value. A name given twice keeps the last value; one without "=" gets an
            // empty value.
            const size_t eq = pair.find('=');
            (*fields)[Decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
        }
        at = amp + 1;
    }
}

std::string InfoRequest::Json() const {
    std::string out = "{\"path\":" + JsonString(path) + ",\"fields\":{";
    bool first = true;
    for (const auto& [k, v] : fields) {
        out += (first ? "" : ",") + JsonString(k) + ":" + JsonString(v);
        first = false;
    }
    return out + "},\"status\":" + std::to_string(status) + "}";
}

void StandInInfoService::Attach(LoopbackHttpServer& server) {
    server.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
}

HttpReply StandInInfoService::Answer(const ReceivedRequest& request) {
    InfoRequest info;
    ParseQueryTarget(request.target, &info.path, &info.fields);
    HttpReply reply = HttpReply::Status(404, "not found\n");
    std::function<void(const InfoRequest&)> logger;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const HeaderList json = {{"Content-Type", "application/json; charset=utf-8"}};
        if (info.path == "/lookup") {
            reply = HttpReply::Ok(
                version_.empty() ? "{\"results\":[]}" : "{\"results\":[{\"version\":" + JsonString(version_) + "}]}",
                json);
        } else if (info.path == "/mis/reactor/suggest") {
            reply = HttpReply::Ok(hasReply_ ? reply_ : "{\"errno\":" + std::to_string(errno_) + "}", json);
        }
        // Copied under the lock but called after its release, so a slow logger does not hold up
        // other requests and one that calls Answer again does not deadlock.
        logger = logger_;
    }
    info.status = reply.status;
    if (logger) logger(info);
    return reply;
}

}  // namespace tamor_devkit
