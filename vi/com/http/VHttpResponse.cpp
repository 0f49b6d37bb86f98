#include "vi/com/http/VHttpResponse.h"

#include <climits>
#include <cstring>
#include <string>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

constexpr int kHeadInitial = 512;
constexpr int kBodyInitial = 10240;
constexpr int kMaxChunkDigits = 16;

enum ChunkState {
    kChunkFailed = 0,
    kChunkSize = 1,
    kChunkSizeLine = 2,
    kChunkSizeLineEnd = 3,
    kChunkData = 4,
    kChunkDataCr = 5,
    kChunkDataLf = 6,
    kChunkDone = 8,
    kChunkTrailer = 9,
    kChunkTrailerLf = 10,
    kChunkTrailerStart = 11,
};

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A whole value of decimal digits that fits a non-negative int.
bool ParseCount(const std::string& s, int* out) {
    if (s.empty()) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// The run of decimal digits at s[at]: -1 when there is none, -2 when it does
// not fit a non-negative int.
int DigitsAt(const std::string& s, size_t at) {
    long long v = 0;
    size_t i = at;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > INT_MAX) return -2;
    }
    return i == at ? -1 : static_cast<int>(v);
}

// The number after the first `marker` of s (-1 when absent, -2 when too large).
int NumberAfter(const std::string& s, char marker) {
    size_t p = s.find(marker);
    return p == std::string::npos ? -1 : DigitsAt(s, p + 1);
}

}  // namespace

VHttpResponse::VHttpResponse()
    : headers(10),
      headText(nullptr),
      headCapacity(0),
      headLength(0),
      body(nullptr),
      bodyCapacity(0),
      headRequest(0),
      peerClosed(0),
      excess(0),
      interim(0) {
    lock.Create(reinterpret_cast<const unsigned short*>(u"http_response"));
    Reset();
}

VHttpResponse::~VHttpResponse() {
    VFREE(headText);
    VFREE(body);
}

void VHttpResponse::Reset() {
    lock.Lock(-1);
    statusLineDone = 0;
    headerDone = 0;
    statusCode = 0;
    chunked = 0;
    gzip = 0;
    contentLength = -1;
    rangeFirst = rangeLast = rangeTotal = -1;
    buffered = 0;
    received = 0;
    headers.RemoveAll();
    headLength = 0;
    std::memset(chunkDigits, 0, sizeof chunkDigits);
    digitCount = 0;
    chunkState = kChunkSize;
    chunkRemaining = 0;
    chunkError = 0;
    trailerLength = 0;
    trailerTotal = 0;
    chunkLineLength = 0;
    headTotal = 0;
    overLimit = kWithinLimits;
    headRequest = 0;
    peerClosed = 0;
    excess = 0;
    interim = 0;
    lock.Unlock();
}

void VHttpResponse::SetHeadRequest(int isHead) { headRequest = isHead ? 1 : 0; }

const char* VHttpResponse::OverLimitText(int limit) {
    switch (limit) {
        case kHeadTooLong:
            return "the head of the answer (interim answers included) runs past 65536 bytes";
        case kTrailersTooLong:
            return "the trailers of the chunked body run past 65536 bytes";
        case kSizeLineTooLong:
            return "a chunk-size line of the chunked body runs past 65536 bytes";
        default:
            return "";
    }
}

namespace {

// Answers that never carry a body, whatever their headers say.
bool HasNoBody(const VHttpResponse& r) {
    return r.headRequest || (r.statusCode >= 100 && r.statusCode < 200) || r.statusCode == 204 ||
           r.statusCode == 304;
}

}  // namespace

int VHttpResponse::IsCloseDelimited() {
    return headerDone && !HasNoBody(*this) && !chunked && contentLength < 0 ? 1 : 0;
}

int VHttpResponse::EndOfStream() {
    peerClosed = 1;
    return IsCloseDelimited();
}

int VHttpResponse::IsComplete() {
    if (!headerDone) return 0;
    if (HasNoBody(*this)) return 1;
    if (chunked) return chunkState == kChunkDone ? 1 : 0;
    if (contentLength >= 0) return contentLength == received ? 1 : 0;
    return peerClosed;  // delimited by the close of the connection
}

int VHttpResponse::GetHeader(CVString& name, CVString& value) {
    name.MakeLower();
    return headers.Lookup(name, value) ? 1 : 0;
}

int VHttpResponse::ReadBody(void* buffer, int length) {
    if (!buffer || length < 1) return -1;
    lock.Lock(-1);
    int n = length < buffered ? length : buffered;
    if (n > 0) {
        std::memcpy(buffer, body, static_cast<size_t>(n));
        std::memmove(body, body + n, static_cast<size_t>(buffered - n));
        buffered -= n;
    }
    lock.Unlock();
    return n;
}

int VHttpResponse::AppendHead(unsigned char c) {
    // The bound holds for all heads together: a server that never ends its
    // head, or sends interim heads without end, must not make the client
    // hold or read ever more of them.
    if (headTotal >= kHeadLimit) {
        overLimit = kHeadTooLong;
        return kMalformed;
    }
    ++headTotal;
    if (headLength + 1 > headCapacity) {
        int cap = headCapacity ? 2 * headCapacity : kHeadInitial;
        void* p = VREALLOC(headText, static_cast<size_t>(cap));
        if (!p) return kOutOfMemory;
        headText = static_cast<unsigned char*>(p);
        headCapacity = cap;
    }
    headText[headLength++] = c;
    return kOk;
}

int VHttpResponse::ParseStatusLine() {
    std::string line(reinterpret_cast<const char*>(headText), static_cast<size_t>(headLength - 2));
    size_t space = line.find(' ');
    if (space == std::string::npos) return kMalformed;
    int code = DigitsAt(line, space + 1);
    if (code < 0) return kMalformed;
    // An interim answer (103 Early Hints, 100 Continue ...) comes before the
    // real one and is skipped whole; 101 ends the exchange and stays.
    if (code >= 100 && code < 200 && code != 101) {
        interim = 1;
        return kOk;
    }
    statusCode = code;
    statusLineDone = 1;
    return kOk;
}

int VHttpResponse::ParseHeaderLines() {
    std::string head(reinterpret_cast<const char*>(headText), static_cast<size_t>(headLength));
    size_t pos = head.find("\r\n");
    pos = pos == std::string::npos ? head.size() : pos + 2;
    std::string length, range;
    bool hasLength = false, hasRange = false;
    while (pos < head.size()) {
        size_t end = head.find('\r', pos);
        if (end == std::string::npos) break;
        std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        // Optional white space around the value, as HTTP allows.
        std::string value = Trim(line.substr(colon + 1));
        headers.SetAt(CVString(name.c_str()), CVString(value.c_str()));
        if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) chunked = 1;
        if (name == "content-encoding" && value.find("gzip") != std::string::npos) gzip = 1;
        if (name == "content-length") {
            length = value;
            hasLength = true;
        }
        if (name == "content-range") {
            range = value;
            hasRange = true;
        }
    }
    if (hasLength && !ParseCount(length, &contentLength)) return kMalformed;
    if (hasRange) {
        rangeFirst = NumberAfter(range, ' ');
        rangeLast = NumberAfter(range, '-');
        rangeTotal = NumberAfter(range, '/');
        if (rangeFirst == -2 || rangeLast == -2 || rangeTotal == -2) return kMalformed;
    }
    return kOk;
}

int VHttpResponse::AppendBody(const unsigned char* data, int length) {
    if (length <= 0) return kOk;
    lock.Lock(-1);
    long long need = static_cast<long long>(buffered) + length;
    if (need > INT_MAX || static_cast<long long>(received) + length > INT_MAX) {
        lock.Unlock();
        return kOutOfMemory;
    }
    if (need > bodyCapacity) {
        long long cap = bodyCapacity ? 2LL * bodyCapacity : kBodyInitial;
        if (cap < need) cap = need;
        if (cap > INT_MAX) cap = need;
        void* p = VREALLOC(body, static_cast<size_t>(cap));
        if (!p) {
            lock.Unlock();
            return kOutOfMemory;
        }
        body = static_cast<unsigned char*>(p);
        bodyCapacity = static_cast<int>(cap);
    }
    std::memcpy(body + buffered, data, static_cast<size_t>(length));
    buffered += length;
    received += length;
    lock.Unlock();
    return kOk;
}

int VHttpResponse::ParseChunked(const unsigned char* data, int length) {
    auto fail = [this](int reason) {
        chunkError = reason;
        chunkState = kChunkFailed;
        return kMalformed;
    };
    // One more byte of a trailer line (its line end counted); false past
    // the bound: trailers without end must not keep the answer going.
    auto trailerByte = [this, &fail] {
        if (trailerTotal >= kTrailerLimit) {
            overLimit = kTrailersTooLong;
            fail(kChunkTrailersTooLong);
            return false;
        }
        ++trailerTotal;
        return true;
    };
    // One more byte of the chunk-size line; false past the bound: an
    // extension without end, or a CR that no LF follows, must not keep the
    // answer going.
    auto sizeLineByte = [this, &fail] {
        if (chunkLineLength >= kChunkLineLimit) {
            overLimit = kSizeLineTooLong;
            fail(kChunkSizeLineTooLong);
            return false;
        }
        ++chunkLineLength;
        return true;
    };
    int i = 0;
    while (i < length) {
        unsigned char c = data[i];
        switch (chunkState) {
            case kChunkSize:
                if (HexValue(c) >= 0) {
                    if (digitCount == kMaxChunkDigits) return fail(kChunkTooManyDigits);
                    chunkDigits[digitCount++] = static_cast<char>(c);
                    ++i;
                } else {
                    if (digitCount == 0) return fail(kChunkNoDigit);
                    unsigned long long size = 0;
                    for (int d = 0; d < digitCount; ++d) size = size * 16 + static_cast<unsigned>(HexValue(chunkDigits[d]));
                    if (size > INT_MAX) return fail(kChunkSizeTooLarge);
                    chunkRemaining = static_cast<int>(size);
                    chunkLineLength = digitCount;
                    digitCount = 0;
                    std::memset(chunkDigits, 0, sizeof chunkDigits);
                    chunkState = kChunkSizeLine;  // this character is looked at again
                }
                break;
            case kChunkSizeLine:
                if (!sizeLineByte()) return kMalformed;
                if (c == '\r') chunkState = kChunkSizeLineEnd;
                ++i;
                break;
            case kChunkSizeLineEnd:
                if (!sizeLineByte()) return kMalformed;
                if (c == '\n') {
                    chunkState = chunkRemaining > 0 ? kChunkData : kChunkTrailer;
                    trailerLength = 0;
                    chunkLineLength = 0;
                }
                ++i;
                break;
            case kChunkData: {
                int n = length - i < chunkRemaining ? length - i : chunkRemaining;
                int r = AppendBody(data + i, n);
                if (r != kOk) return r;
                i += n;
                chunkRemaining -= n;
                if (chunkRemaining == 0) chunkState = kChunkDataCr;
                break;
            }
            case kChunkDataCr:
                if (c != '\r') return fail(kChunkNoLineEnd);
                chunkState = kChunkDataLf;
                ++i;
                break;
            case kChunkDataLf:
                if (c != '\n') return fail(kChunkNoLineEnd);
                chunkState = kChunkSize;
                ++i;
                break;
            case kChunkTrailer:
                if ((c != '\r' || trailerLength > 0) && !trailerByte()) return kMalformed;
                if (c != '\r') {
                    ++trailerLength;
                    ++i;
                } else if (trailerLength > 0) {
                    trailerLength = 0;
                    chunkState = kChunkTrailerLf;
                    ++i;
                } else {
                    chunkState = kChunkTrailerStart;  // the empty line: look again
                }
                break;
            case kChunkTrailerLf:
                if (c != '\n') return fail(kChunkUnexpected);
                if (!trailerByte()) return kMalformed;
                chunkState = kChunkTrailerStart;
                ++i;
                break;
            case kChunkTrailerStart:
                if (c == '\r') {
                    chunkState = kChunkDone;
                    ++i;
                } else {
                    chunkState = kChunkTrailer;  // another trailer line
                }
                break;
            case kChunkDone:
                if (c != '\n') return fail(kChunkUnexpected);
                ++i;
                break;
            default:
                return fail(kChunkUnexpected);
        }
    }
    return kOk;
}

int VHttpResponse::Parse(const unsigned char* data, int length) {
    if (!data || length < 1) return kEmptyInput;
    int i = 0;
    while (!headerDone && i < length) {
        int added = AppendHead(data[i++]);
        if (added != kOk) return added;
        // An answer starts "HTTP/": any other first byte (a peer that talks
        // another protocol, random bytes) is refused at once, not waited on
        // for a line end that may never come.
        static const char kVersion[] = "HTTP/";
        if (!statusLineDone && !interim && headLength <= 5 && headText[headLength - 1] != kVersion[headLength - 1])
            return kMalformed;
        bool lineEnd = headLength >= 2 && headText[headLength - 2] == '\r' && headText[headLength - 1] == '\n';
        if (!lineEnd) continue;
        if (!statusLineDone && !interim && headLength > 2) {
            int r = ParseStatusLine();
            if (r != kOk) return r;
        }
        if (headLength >= 4 && headText[headLength - 4] == '\r' && headText[headLength - 3] == '\n') {
            if (interim) {
                // The interim head is dropped; the next status line follows.
                interim = 0;
                headLength = 0;
                continue;
            }
            if (!statusLineDone) return kMalformed;
            int r = ParseHeaderLines();
            if (r != kOk) return r;
            headerDone = 1;
        }
    }
    if (i >= length) return kOk;
    // An answer without a body keeps nothing of what follows its head.
    if (HasNoBody(*this)) {
        excess = 1;
        return kOk;
    }
    if (chunked) return ParseChunked(data + i, length - i);
    int n = length - i;
    if (contentLength >= 0 && n > contentLength - received) {
        // Bytes beyond the announced length are not part of this answer.
        n = contentLength - received;
        excess = 1;
    }
    return AppendBody(data + i, n);
}

}  // namespace _tamor_vi
