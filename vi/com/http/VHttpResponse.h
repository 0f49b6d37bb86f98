#pragma once
// Parser state of one HTTP answer: status line, header lines, chunked
// transfer coding, Content-Length, Content-Range and the gzip marker. Bytes
// are fed as they arrive (Parse) and the body is taken from the front of its
// buffer (ReadBody).
//
// Every number of the answer (status, Content-Length, Content-Range, chunk
// sizes) must fit a non-negative int; one that does not is malformed.
// An answer with neither a length nor chunked coding ends when the peer
// closes the connection: the owner reports that through EndOfStream, and
// such a connection is never kept alive.
//
// Interim answers (1xx other than 101) are skipped: the status, headers and
// body are those of the answer that follows them. The heads of an answer,
// its interim answers' heads with it, hold at most 64 KiB together, the
// trailers of a chunked body at most 64 KiB, and each chunk-size line
// (size, extensions and line end) at most 64 KiB: a peer that sends more
// (an endless run of "100 Continue", of trailer lines, an extension or a
// CR that no LF follows) is malformed, whatever pace its bytes come at.
// overLimit then says which bound was passed.
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapStringToString.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_vi {

class VHttpResponse {
public:
    // Parse results.
    enum { kOk = 0, kOutOfMemory = -1, kMalformed = -5, kEmptyInput = -6 };
    // Why the chunk decoder failed (chunkError).
    enum {
        kChunkTooManyDigits = 1,
        kChunkNoDigit = 2,
        kChunkNoLineEnd = 3,
        kChunkSizeTooLarge = 4,
        kChunkUnexpected = 5,
        kChunkTrailersTooLong = 6,
        kChunkSizeLineTooLong = 7,
    };
    // The bounds, and which one an answer passed (overLimit).
    enum { kHeadLimit = 64 * 1024, kTrailerLimit = 64 * 1024, kChunkLineLimit = 64 * 1024 };
    enum { kWithinLimits = 0, kHeadTooLong = 1, kTrailersTooLong = 2, kSizeLineTooLong = 3 };
    // The bound passed in words, with its size: "the head of the answer
    // (interim answers included) runs past 65536 bytes"; empty for none.
    static const char* OverLimitText(int overLimit);

    VHttpResponse();
    virtual ~VHttpResponse();
    VHttpResponse(const VHttpResponse&) = delete;
    VHttpResponse& operator=(const VHttpResponse&) = delete;

    void Reset();
    // 0, or kMalformed, kOutOfMemory, kEmptyInput.
    int Parse(const unsigned char* data, int length);
    // Lower-cases name in place and looks it up; 1 when present.
    int GetHeader(CVString& name, CVString& value);
    int IsComplete();
    // Moves at most length bytes from the front of the body; the count.
    int ReadBody(void* buffer, int length);

    // The request was a HEAD: the answer has no body whatever its headers say.
    void SetHeadRequest(int isHead);
    // The peer closed the connection. 1 when that ends a body delimited by
    // the close (which is then complete), else 0.
    int EndOfStream();
    // 1 when the body runs until the peer closes (no length, not chunked,
    // and a status that carries a body): the connection cannot be reused.
    int IsCloseDelimited();

    int statusLineDone;
    int headerDone;
    int statusCode;
    int chunked;
    int gzip;
    int contentLength;
    int rangeFirst, rangeLast, rangeTotal;
    int buffered;
    int received;
    CVMapStringToString headers;
    unsigned char* headText;
    int headCapacity;
    int headLength;
    unsigned char* body;
    int bodyCapacity;
    CVMutex lock;
    // Chunk decoder.
    char chunkDigits[17];
    int digitCount;
    int chunkState;
    int chunkRemaining;
    int chunkError;
    int trailerLength;  // bytes of the trailer line being read (its text is dropped)
    int trailerTotal;   // bytes of every trailer line so far
    int chunkLineLength;  // bytes of the chunk-size line being read
    int headTotal;      // bytes of every head so far, interim ones included
    int overLimit;      // kWithinLimits, or the bound the answer passed

    int headRequest;
    int peerClosed;
    // Bytes arrived beyond the end of the answer (more than Content-Length,
    // or a body after an answer that has none). They are dropped, and the
    // connection is not fit for another request.
    int excess;

private:
    int interim;  // the head being read is a 1xx interim answer, skipped whole

    int AppendHead(unsigned char c);
    int ParseStatusLine();
    int ParseHeaderLines();
    int AppendBody(const unsigned char* data, int length);
    int ParseChunked(const unsigned char* data, int length);
};

}  // namespace _tamor_vi
