/*
 * Exercises VHttpResponse by feeding it literal HTTP answers and checking the public fields, the
 * lookup of headers and the body read back. Feed, TakeBody and Header are the shared helpers: the
 * first pushes text through Parse, the other two turn the results into std::string for comparison.
 * Many cases run the same bytes whole and in several piece sizes on a fresh object, because the
 * parser keeps its state between calls and the outcome must not depend on where the pieces were
 * cut. Tests that call Feed again on the same object continue the same answer unless Reset comes
 * between.
 */
#include "vi/com/http/VHttpResponse.h"

#include <gtest/gtest.h>

#include <string>

namespace _tamor_vi {
namespace {

// Feeds text in pieces of `step` bytes; the first error, or 0.
int Feed(VHttpResponse& r, const std::string& text, size_t step = 0) {
    // A step of 0 means the whole text in one piece. Empty text leaves step at 0 too, but then the
    // loop below does not run and the result is 0.
    if (step == 0) step = text.size();
    for (size_t at = 0; at < text.size(); at += step) {
        // The last piece is cut to what is left: 11 bytes in steps of 5 go in as 5, 5 and 1.
        int rc = r.Parse(reinterpret_cast<const unsigned char*>(text.data()) + at,
                         static_cast<int>(std::min(step, text.size() - at)));
        // Stopping at the first error leaves chunkError, overLimit and the other fields as the
        // failing Parse set them, which the callers then inspect.
        if (rc != 0) return rc;
    }
    return 0;
}

// Drains the body, so a second call on the same answer gives an empty string. The checks on
// received still hold afterwards, as that count does not fall when bytes are read.
std::string TakeBody(VHttpResponse& r) {
    std::string out;
    // Deliberately small, so that longer bodies need several reads: "hello world" comes out as 7
    // bytes, then 4, and the next call ends the loop.
    char buf[7];
    int n;
    while ((n = r.ReadBody(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// Returns a marker for a header that is not there, so that a missing header and one with an empty
// value compare differently.
std::string Header(VHttpResponse& r, const char* name) {
    // GetHeader lower-cases the name in place, so it needs a string of its own that may be
    // changed; this is also why callers can pass any letter case.
    CVString n(name), v;
    if (!r.GetHeader(n, v)) return "<absent>";
    std::string out;
    // Each character is narrowed to char, which is enough for the ASCII values used here.
    for (int i = 0; i < v.GetLength(); ++i) out.push_back(static_cast<char>(v[i]));
    return out;
}

// A line without a colon is passed over without failing the answer, and the spaces and tab around
// a header value are trimmed while those inside it stay.
TEST(VHttpResponse, HeadAndLengthInAnyPieces) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Name:  padded value \t\r\nNoColonLine\r\n"
        "Content-Encoding: gzip\r\n\r\nhello world";
    // Steps of 1, 5 and 17 put the cuts in different places, inside line ends, header names and
    // the body among them.
    for (size_t step : {size_t(0), size_t(1), size_t(5), size_t(17)}) {
        VHttpResponse r;
        ASSERT_EQ(Feed(r, answer, step), 0) << step;
        EXPECT_EQ(r.statusCode, 200);
        EXPECT_EQ(r.contentLength, 11);
        EXPECT_EQ(r.gzip, 1);
        EXPECT_EQ(r.chunked, 0);
        EXPECT_EQ(r.received, 11);
        EXPECT_EQ(r.IsComplete(), 1) << step;
        EXPECT_EQ(Header(r, "X-NAME"), "padded value");
        EXPECT_EQ(Header(r, "noColonLine"), "<absent>");
        EXPECT_EQ(TakeBody(r), "hello world");
    }
}

TEST(VHttpResponse, LengthWithoutSpaceAfterColon) {
    VHttpResponse r;
    // Only two of the three announced bytes are sent, so the answer must stay open until the next
    // Feed brings the last one.
    ASSERT_EQ(Feed(r, "HTTP/1.1 200 OK\r\nContent-Length:3\r\n\r\nab"), 0);
    EXPECT_EQ(r.contentLength, 3);
    EXPECT_EQ(r.IsComplete(), 0);
    ASSERT_EQ(Feed(r, "c"), 0);
    EXPECT_EQ(r.IsComplete(), 1);
}

TEST(VHttpResponse, ChunkedBodies) {
    struct Case {
        const char* what;
        std::string coded;
        std::string body;
    } cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"several chunks, both hex cases, extension", "3;ext=1\r\nabc\r\na\r\n0123456789\r\nA\r\nABCDEFGHIJ\r\n0\r\n\r\n",
         "abc0123456789ABCDEFGHIJ"},
        {"sixteen digits", "0000000000000002\r\nok\r\n0\r\n\r\n", "ok"},
        {"trailers", "2\r\nhi\r\n0\r\nT1: a\r\nT2: b\r\n\r\n", "hi"},
        {"empty body", "0\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        // One byte at a time splits size digits, CR LF pairs and chunk data across calls, so the
        // decoder has to resume from any of these points.
        for (size_t step : {size_t(0), size_t(1), size_t(3)}) {
            VHttpResponse r;
            ASSERT_EQ(Feed(r, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.coded, step), 0) << c.what;
            EXPECT_EQ(r.chunked, 1);
            EXPECT_EQ(r.IsComplete(), 1) << c.what << " step " << step;
            // The received count covers decoded data only, not size lines or line ends: the second
            // case gives 3 + 10 + 10 = 23, since "a" and "A" both mean ten bytes.
            EXPECT_EQ(r.received, static_cast<int>(c.body.size()));
            EXPECT_EQ(TakeBody(r), c.body) << c.what;
        }
    }
    // Not complete until the final empty line; a line feed after it is accepted.
    VHttpResponse r;
    // The zero chunk ends the data but not the answer: trailer lines could still follow, so
    // completion waits for the empty line.
    ASSERT_EQ(Feed(r, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n"), 0);
    EXPECT_EQ(r.IsComplete(), 0);
    ASSERT_EQ(Feed(r, "\r\n"), 0);
    EXPECT_EQ(r.IsComplete(), 1);
}

// Sixteen size digits are the most accepted, leading zeros included, so a seventeenth fails even
// where the value is just 5. The value is a separate check: 80000000 in hex is 2147483648, one
// more than an int holds, and sixteen f digits pass the count but fail on size.
TEST(VHttpResponse, MalformedChunkCoding) {
    struct Case {
        const char* what;
        std::string coded;
        int reason;
    } cases[] = {
        {"seventeen size digits", "00000000000000005\r\nhello\r\n", VHttpResponse::kChunkTooManyDigits},
        {"no size digit", "\r\nhello\r\n", VHttpResponse::kChunkNoDigit},
        {"no line end after data", "2\r\nhiX\r\n", VHttpResponse::kChunkNoLineEnd},
        {"size beyond int", "80000000\r\n", VHttpResponse::kChunkSizeTooLarge},
        {"size far beyond int", "ffffffffffffffff\r\n", VHttpResponse::kChunkSizeTooLarge},
        {"bytes after the end", "0\r\n\r\nX", VHttpResponse::kChunkUnexpected},
        {"trailer without line feed", "0\r\nT: v\rX", VHttpResponse::kChunkUnexpected},
    };
    for (const auto& c : cases) {
        for (size_t step : {size_t(0), size_t(1)}) {
            VHttpResponse r;
            EXPECT_EQ(Feed(r, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.coded, step), -5) << c.what;
            // The result is the same -5 for each case, so the reason code is what tells them
            // apart. Bytes after the end of a chunked body are an error here, whereas bytes beyond
            // a Content-Length are dropped and flagged in excess.
            EXPECT_EQ(r.chunkError, c.reason) << c.what;
            EXPECT_EQ(r.IsComplete(), 0) << c.what;
        }
    }
}

// A length must be all digits and fit an int: an empty value, a sign or trailing letters are
// refused rather than read as 0 or as the digits before them. A status line without a status code
// and an empty first line fail as well.
TEST(VHttpResponse, NumbersThatDoNotFitAreMalformed) {
    const char* heads[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n",
        "HTTP/1.1 206 OK\r\nContent-Range: bytes 4294967296-4294967297/4294967298\r\n\r\n",
        "HTTP/1.1 206 OK\r\nContent-Range: bytes 0-1/2147483648\r\n\r\n",
        "HTTP/1.1 99999999999 OK\r\n\r\n",
        "HTTP/1.1\r\n\r\n",
        "\r\n\r\n",
    };
    for (const char* head : heads) {
        VHttpResponse r;
        EXPECT_EQ(Feed(r, head), -5) << head;
        // A refused head never counts as finished, so an owner that watches headerDone does not
        // act on its headers.
        EXPECT_EQ(r.headerDone, 0) << head;
    }
    VHttpResponse r;
    // The largest int is still a valid length; the first case above is one more and fails.
    ASSERT_EQ(Feed(r, "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\n"), 0);
    EXPECT_EQ(r.contentLength, 2147483647);
}

TEST(VHttpResponse, AnAnswerThatDoesNotStartLikeHttpIsRefusedAtItsFirstWrongByte) {
    // A peer that talks something else (random bytes with no line end, a
    // greeting of another protocol) is refused as it comes, not waited on.
    // bytes | how many of them are taken before the refusal
    const struct {
        // Held as std::string with an explicit length because the first case ends in a zero byte,
        // which a C string would lose.
        std::string bytes;
        size_t taken;
    } cases[] = {
        {std::string("\x9c\xf1\x03\xe8\x7fQ\xa2\x00", 8), 1},
        {"SSH-2.0-server", 1},
        {"HTTX/1.1 200 OK", 4},
        {"http/1.1 200 OK", 1},
        {"HTTP", 0},  // a beginning that may still be an answer
    };
    for (const auto& c : cases) {
        VHttpResponse r;
        size_t fed = 0;
        int rc = 0;
        // The increment runs after the refused byte too, so fed counts it: for "HTTX" the bytes H,
        // T and T pass, X is refused, and fed is 4.
        for (; fed < c.bytes.size() && rc == 0; ++fed) rc = Feed(r, c.bytes.substr(fed, 1));
        if (c.taken == 0) {
            EXPECT_EQ(rc, 0) << c.bytes;
        } else {
            EXPECT_EQ(rc, -5) << c.bytes;
            EXPECT_EQ(fed, c.taken) << c.bytes;
        }
    }
    // After an interim answer the next status line is held to the same.
    VHttpResponse r;
    EXPECT_EQ(Feed(r, "HTTP/1.1 100 Continue\r\n\r\nXTTP/1.1 200 OK\r\n"), -5);
}

TEST(VHttpResponse, ContentRange) {
    struct Case {
        const char* value;
        int first, last, total;
    } cases[] = {
        {"bytes 100-199/1000", 100, 199, 1000},
        {"bytes */1000", -1, -1, 1000},
        {"bytes 0-2147483646/2147483647", 0, 2147483646, 2147483647},
    };
    for (const auto& c : cases) {
        VHttpResponse r;
        ASSERT_EQ(Feed(r, std::string("HTTP/1.1 206 Partial\r\nContent-Range: ") + c.value + "\r\nContent-Length: 0\r\n\r\n"),
                  0);
        EXPECT_EQ(r.rangeFirst, c.first) << c.value;
        EXPECT_EQ(r.rangeLast, c.last) << c.value;
        EXPECT_EQ(r.rangeTotal, c.total) << c.value;
    }
    VHttpResponse none;
    ASSERT_EQ(Feed(none, "HTTP/1.1 200 OK\r\n\r\n"), 0);
    EXPECT_EQ(none.rangeFirst, -1);
    EXPECT_EQ(none.rangeTotal, -1);
}

TEST(VHttpResponse, BodyWithoutLengthEndsAtClose) {
    VHttpResponse r;
    // With neither a length nor chunked coding, nothing in the bytes marks the end, so arriving
    // data alone cannot complete this answer.
    ASSERT_EQ(Feed(r, "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nfirst "), 0);
    EXPECT_EQ(r.IsComplete(), 0) << "the head alone is not the whole answer";
    EXPECT_EQ(r.IsCloseDelimited(), 1);
    ASSERT_EQ(Feed(r, "second"), 0);
    EXPECT_EQ(r.IsComplete(), 0);
    // EndOfStream is what completes the answer; CVHttpSocket::Receive calls it when the socket
    // reports zero bytes and treats any other outcome as a failed receive.
    EXPECT_EQ(r.EndOfStream(), 1);
    EXPECT_EQ(r.IsComplete(), 1);
    EXPECT_EQ(TakeBody(r), "first second");

    // A close before the head ends completes nothing.
    VHttpResponse cut;
    // The status line is in but the head is not, so it is not yet known how the body would be
    // delimited.
    ASSERT_EQ(Feed(cut, "HTTP/1.1 200 OK\r\nServ"), 0);
    EXPECT_EQ(cut.EndOfStream(), 0);
    EXPECT_EQ(cut.IsComplete(), 0);
    // A close inside a body with a length completes nothing either.
    VHttpResponse shortBody;
    ASSERT_EQ(Feed(shortBody, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), 0);
    EXPECT_EQ(shortBody.EndOfStream(), 0);
    EXPECT_EQ(shortBody.IsComplete(), 0);
}

// For 204, 304 and 101 the status decides and a Content-Length is ignored: the 304 here announces
// 50 bytes that will not come. If the parser waited for them, the request would hang until a
// timeout.
TEST(VHttpResponse, AnswersWithoutBodyCompleteAtTheirHead) {
    for (const char* head :
         {"HTTP/1.1 204 No Content\r\n\r\n", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n",
          "HTTP/1.1 101 Switching Protocols\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}) {
        VHttpResponse r;
        ASSERT_EQ(Feed(r, head), 0) << head;
        EXPECT_EQ(r.IsComplete(), 1) << head;
        EXPECT_EQ(r.IsCloseDelimited(), 0) << head;
    }
    VHttpResponse head;
    // Nothing in the answer itself shows that the request was a HEAD, so the flag is set before
    // the first byte is fed.
    head.SetHeadRequest(1);
    ASSERT_EQ(Feed(head, "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n"), 0);
    EXPECT_EQ(head.IsComplete(), 1);
}

TEST(VHttpResponse, BytesBeyondTheLengthAreNotPartOfTheAnswer) {
    // answer, body kept, bytes beyond it
    const struct {
        const char* answer;
        const char* body;
        int excess;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcXYZ", "abc", 1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "abc", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nX", "", 1},
        {"HTTP/1.1 204 No Content\r\n\r\nX", "", 1},
    };
    for (const auto& c : cases) {
        for (size_t step : {size_t(0), size_t(1), size_t(4)}) {
            SCOPED_TRACE(std::string(c.answer) + " in pieces of " + std::to_string(step));
            VHttpResponse r;
            // Surplus bytes are not a parse error: the answer is still good, and only the
            // connection is unfit for reuse.
            ASSERT_EQ(Feed(r, c.answer, step), 0);
            EXPECT_EQ(r.IsComplete(), 1);
            EXPECT_EQ(r.received, static_cast<int>(std::string(c.body).size()));
            EXPECT_EQ(TakeBody(r), c.body);
            // A flag rather than a count: three surplus bytes, "XYZ", still give 1, whether they
            // come together or one by one. CVHttpSocket::Receive checks it before keeping a
            // connection alive.
            EXPECT_EQ(r.excess, c.excess);
        }
    }
}

TEST(VHttpResponse, InterimAnswersAreSkipped) {
    const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: yes\r\n\r\nok";
    const std::string interims[] = {
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.js>\r\n\r\n",
    };
    for (const std::string& interim : interims) {
        for (size_t step : {size_t(0), size_t(1), size_t(7)}) {
            SCOPED_TRACE(interim + " in pieces of " + std::to_string(step));
            VHttpResponse r;
            ASSERT_EQ(Feed(r, interim, step), 0);
            // Once an interim head has ended, the parser is back before a status line, so the
            // final answer is read as if it were the first.
            EXPECT_EQ(r.statusLineDone, 0);
            EXPECT_EQ(r.IsComplete(), 0);
            ASSERT_EQ(Feed(r, final, step), 0);
            EXPECT_EQ(r.statusCode, 200);
            EXPECT_EQ(r.IsComplete(), 1);
            EXPECT_EQ(Header(r, "x-final"), "yes");
            // Headers of the skipped answer must not leak into the final one, so Link is gone.
            EXPECT_EQ(Header(r, "link"), "<absent>");
            EXPECT_EQ(TakeBody(r), "ok");
        }
    }
}

TEST(VHttpResponse, HeadIsCappedAt64KiB) {
    // A head of exactly 64 KiB is taken; one byte more is malformed, and an
    // endless header line stops there.
    const std::string start = "HTTP/1.1 200 OK\r\nX-Pad: ";
    const std::string end = "\r\nContent-Length: 2\r\n\r\n";
    // The limit counts the status line, line ends and closing empty line: 24 bytes of start and 23
    // of end leave 65,489 for padding. The body "ok" is not part of it.
    const size_t pad = 64 * 1024 - start.size() - end.size();
    VHttpResponse fits;
    ASSERT_EQ(Feed(fits, start + std::string(pad, 'p') + end + "ok", 4096), 0);
    EXPECT_EQ(fits.IsComplete(), 1);
    EXPECT_EQ(TakeBody(fits), "ok");

    VHttpResponse over;
    EXPECT_EQ(Feed(over, start + std::string(pad + 1, 'p') + end + "ok", 4096), VHttpResponse::kMalformed);

    VHttpResponse endless;
    const std::string piece(8192, 'e');
    int rc = Feed(endless, start);
    // The eighth piece passes the limit, as 24 + 8 * 8192 = 65,560. The count of 1000 only keeps
    // the test finite should no refusal come.
    for (int i = 0; i < 1000 && rc == 0; ++i) rc = Feed(endless, piece);
    EXPECT_EQ(rc, VHttpResponse::kMalformed);
    EXPECT_LE(endless.headCapacity, 64 * 1024);
}

// Interim heads without end, and trailers without end: the bytes keep
// coming, so only a bound ends them. Up to the bound an answer is taken.
TEST(VHttpResponse, InterimHeadsAndTrailersAreBoundedAt64KiBTogether) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";  // 25 bytes
    // These 38 bytes leave 65,498 for interim heads, so fit is 2619: 2619 * 25 + 38 = 65,513 is
    // within the bound, and one head more gives 65,538.
    const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // With 19 bytes a line, 3449 lines make 65,531 bytes and 3450 make 65,550, so one line decides
    // between the two results.
    const std::string trailer = "X-T: 123456789012\r\n";  // 19 bytes, line end counted
    auto heads = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += interim;
        return s;
    };
    auto trailers = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += trailer;
        return s;
    };
    // The interim heads that fit beside the final head in 65,536 bytes.
    const std::size_t fit = (65536 - final.size()) / interim.size();
    // what, bytes, parse result, bound passed
    const struct {
        std::string what, text;
        int result, over;
    } cases[] = {
        {"interim heads and the final head within 64 KiB", heads(fit) + final + "ok", 0, VHttpResponse::kWithinLimits},
        {"one interim head more", heads(fit + 1) + final + "ok", VHttpResponse::kMalformed,
         VHttpResponse::kHeadTooLong},
        {"interim heads without end", heads(10000), VHttpResponse::kMalformed, VHttpResponse::kHeadTooLong},
        {"trailers of 65,531 bytes", chunkedHead + "2\r\nok\r\n0\r\n" + trailers(3449) + "\r\n", 0,
         VHttpResponse::kWithinLimits},
        {"trailers of 65,550 bytes", chunkedHead + "2\r\nok\r\n0\r\n" + trailers(3450) + "\r\n",
         VHttpResponse::kMalformed, VHttpResponse::kTrailersTooLong},
        {"one trailer line without end", chunkedHead + "0\r\nX-T: " + std::string(70000, 't'),
         VHttpResponse::kMalformed, VHttpResponse::kTrailersTooLong},
    };
    for (const auto& c : cases) {
        for (std::size_t step : {std::size_t(0), std::size_t(4096)}) {
            SCOPED_TRACE(c.what + " in pieces of " + std::to_string(step));
            VHttpResponse r;
            EXPECT_EQ(Feed(r, c.text, step), c.result);
            EXPECT_EQ(r.overLimit, c.over);
            // In the failing trailer cases the zero chunk has already arrived, yet the answer must
            // not count as complete.
            EXPECT_EQ(r.IsComplete(), c.result == 0 ? 1 : 0);
            if (c.result == 0) EXPECT_EQ(TakeBody(r), "ok");
            if (c.over == VHttpResponse::kTrailersTooLong)
                EXPECT_EQ(r.chunkError, VHttpResponse::kChunkTrailersTooLong);
        }
    }
    // Reset starts the count again.
    VHttpResponse r;
    // Nearly the whole allowance is used up here, 65,475 bytes, so the second run could not pass
    // if Reset kept the count.
    ASSERT_EQ(Feed(r, heads(fit)), 0);
    r.Reset();
    EXPECT_EQ(Feed(r, heads(fit) + final + "ok"), 0);
    EXPECT_EQ(r.IsComplete(), 1);
}

// A chunk-size line that never ends (an endless extension, a CR that no
// LF follows) keeps sending bytes: only its bound ends it. Each line has
// the bound of its own.
TEST(VHttpResponse, ChunkSizeLinesAreBoundedAt64KiBEach) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // "2;" + extension + "\r\n": a size line of 65,536 bytes, or one more
    const std::string fits = "2;" + std::string(65536 - 4, 'x') + "\r\n";
    // The "2;" and the line end take four bytes, so 65,533 padding bytes make a line of 65,537,
    // one past the bound.
    const std::string over = "2;" + std::string(65536 - 3, 'x') + "\r\n";
    // Three lines of 40,000 bytes each: 120,000 bytes of size lines.
    std::string three;
    // Together the lines are far beyond 64 KiB, so this passes only if the count starts again with
    // each size line. The chunks carry "--", "--" and "ok", which join to "----ok".
    for (int i = 0; i < 3; ++i) three += "2;" + std::string(40000 - 4, 'x') + "\r\n" + (i == 2 ? "ok" : "--") + "\r\n";
    // what, bytes after the head, parse result, bound passed, body taken
    const struct {
        std::string what, text;
        int result, over;
        std::string body;
    } cases[] = {
        {"a size line of 64 KiB", fits + "ok\r\n0\r\n\r\n", 0, VHttpResponse::kWithinLimits, "ok"},
        {"three size lines of 40,000 bytes", three + "0\r\n\r\n", 0, VHttpResponse::kWithinLimits, "----ok"},
        {"a size line of 64 KiB and one byte", over + "ok\r\n0\r\n\r\n", VHttpResponse::kMalformed,
         VHttpResponse::kSizeLineTooLong, ""},
        {"an extension without end", "2;" + std::string(200000, 'e'), VHttpResponse::kMalformed,
         VHttpResponse::kSizeLineTooLong, ""},
        {"a CR that no LF follows", "2\r" + std::string(200000, 'c'), VHttpResponse::kMalformed,
         VHttpResponse::kSizeLineTooLong, ""},
        {"the last chunk's line without end", "0;" + std::string(200000, 'e'), VHttpResponse::kMalformed,
         VHttpResponse::kSizeLineTooLong, ""},
    };
    for (const auto& c : cases) {
        for (std::size_t step : {std::size_t(0), std::size_t(4096)}) {
            SCOPED_TRACE(c.what + " in pieces of " + std::to_string(step));
            VHttpResponse r;
            EXPECT_EQ(Feed(r, head + c.text, step), c.result);
            EXPECT_EQ(r.overLimit, c.over);
            EXPECT_EQ(r.IsComplete(), c.result == 0 ? 1 : 0);
            // In the failing cases the size line is refused before any chunk data, so there is no
            // body to take.
            EXPECT_EQ(TakeBody(r), c.body);
            if (c.over != VHttpResponse::kWithinLimits) EXPECT_EQ(r.chunkError, VHttpResponse::kChunkSizeLineTooLong);
        }
    }
}

TEST(VHttpResponse, ReadBodyAndReset) {
    VHttpResponse r;
    char buf[4];
    EXPECT_EQ(r.Parse(reinterpret_cast<const unsigned char*>("x"), 0), -6);
    // Null or empty input gives kEmptyInput and leaves the parser usable: the answer fed next is
    // read normally.
    EXPECT_EQ(r.Parse(nullptr, 3), -6);
    ASSERT_EQ(Feed(r, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef"), 0);
    // A null buffer or a length of 0 is refused with -1 and takes nothing, as the next valid read
    // still starts at "abcd".
    EXPECT_EQ(r.ReadBody(nullptr, 4), -1);
    EXPECT_EQ(r.ReadBody(buf, 0), -1);
    EXPECT_EQ(r.ReadBody(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(r.buffered, 2);
    // Reading lowers buffered from 6 to 2 but not received, so CVHttpSocket::Receive can tell new
    // body bytes by the growth of received.
    EXPECT_EQ(r.received, 6);
    EXPECT_EQ(r.ReadBody(buf, 4), 2);
    // Zero means nothing is buffered at the moment, which is distinct from the -1 for bad
    // arguments.
    EXPECT_EQ(r.ReadBody(buf, 4), 0);

    r.Reset();
    EXPECT_EQ(r.headerDone, 0);
    EXPECT_EQ(r.contentLength, -1);
    EXPECT_EQ(r.received, 0);
    EXPECT_EQ(Header(r, "content-length"), "<absent>");
    // The second answer uses chunked coding after one with a length, so any length or body left
    // over from before the Reset would show.
    ASSERT_EQ(Feed(r, "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n"), 0);
    EXPECT_EQ(r.statusCode, 404);
    EXPECT_EQ(TakeBody(r), "z");
}

TEST(VHttpResponse, LargeBodyGrowsItsBuffer) {
    std::string body(100000, 'q');
    // A different last byte makes a lost or misplaced tail visible, which a run of equal bytes
    // would partly hide.
    body[99999] = 'e';
    VHttpResponse r;
    ASSERT_EQ(Feed(r, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body, 4096), 0);
    EXPECT_EQ(r.IsComplete(), 1);
    EXPECT_EQ(TakeBody(r), body);
}

}  // namespace
}  // namespace _tamor_vi
