#pragma once
// The engine's HTTP client: asynchronous GET and POST over connection slots
// driven by the socket manager's worker. Callers configure a client, attach
// observers and start a request; the answer arrives as numbered events on
// the worker thread:
//
//   1000 connected          1001 status line       1002 body bytes
//   1003 complete           1004 network failure   1006 bad answer
//   1007 out of memory      1008 range refused     1009 check-code mismatch
//   1010 cancelled          1011 time-out          1100 first request
//   1120 redirect
//
// Every request that is not withdrawn by its caller (CancelRequest, or a new
// request that replaces it) ends with exactly one of 1003, 1004, 1006 (which
// 1009 may follow), 1007, 1008, 1010, 1011 or 1120, and no event of it comes
// after that one.
//
// With two or more slots a GET is fetched in parallel byte ranges: the first
// answer tells the total length, the rest is cut into blocks that the slots
// fetch with "Range" requests, and the blocks are put together in one buffer.
// Every block answer must start where its block starts and carry the total
// and "CheckCode" of the first answer; anything else ends the request with
// 1006, and no byte is ever written outside the buffer.
#include <atomic>
#include <cstdint>
#include <string>

#include "vi/com/http/VHttpSocket.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapPtrToPtr.h"
#include "vi/vos/vbase/VMapStringToString.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_vi {
class CVHttpClient;
}

// What every event tells about its request.
struct HttpEventRecord {
    int method;        // 0 GET, 1 POST
    int requestType;   // the caller's tag (SetRequestType)
    int requestParam;  // the caller's value (RequestGet, RequestPost)
};

class CVHttpEventObserver {
public:
    virtual ~CVHttpEventObserver() {}
    // Called on the socket manager's worker. For every event except 1002 and
    // 1003, data carries the request type and length the request parameter
    // (0 for 1100). A result of 1 stops the delivery to later observers.
    virtual int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                            const HttpEventRecord* record) = 0;
};

namespace _tamor_vi {

class CVHttpClient {
public:
    enum {
        kEventConnected = 1000,
        kEventStatus = 1001,
        kEventData = 1002,
        kEventComplete = 1003,
        kEventNetworkFailure = 1004,
        kEventBadAnswer = 1006,
        kEventOutOfMemory = 1007,
        kEventRangeRefused = 1008,
        kEventCheckCodeMismatch = 1009,
        kEventCancelled = 1010,
        kEventTimeOut = 1011,
        kEventFirstRequest = 1100,
        kEventRedirect = 1120,
    };
    // The event in words ("complete", "time-out" ...), for logs and
    // commands; "unknown event" for a number that is none of the above.
    static const char* EventName(int event);
    // True for the events that end a request (1003, 1004, 1006, 1007, 1008,
    // 1010, 1011, 1120).
    static bool IsTerminalEvent(int event);

    enum { kMethodGet = 0, kMethodPost = 1 };
    // Largest piece of a plain body in one 1002 event.
    enum { kDeliverPiece = 102400, kInitialBuffer = 51200 };

    // One file part waiting for the next POST.
    struct tag_PostDataInfo {
        CVString name;
        CVString fileName;
        CVString contentType;
        int dataLength = 0;
        void* data = nullptr;
    };

    CVHttpClient();
    // UnInit, then frees the buffers. Not on the socket manager's worker.
    ~CVHttpClient();
    CVHttpClient(const CVHttpClient&) = delete;
    CVHttpClient& operator=(const CVHttpClient&) = delete;

    // Creates and registers slotCount slots; two or more make GETs parallel
    // in blocks of blockSize bytes. 0 when already initialised, for an
    // argument below 1, or when a slot cannot be registered.
    int Init(int slotCount, int blockSize);
    // Releases and destroys the slots (the socket manager stops with its last
    // socket). 0 when not initialised. Neither on the socket manager's worker
    // nor from an observer: it waits for the worker's pass to end.
    int UnInit();
    static int StartSocketManager();
    static int SetConnectType(int type);

    int AttachHttpEventObserver(CVHttpEventObserver* observer);
    // Null removes every observer.
    int DetachHttpEventObserver(CVHttpEventObserver* observer);

    void SetRequestType(int type);
    void SetTimeOut(int ms);
    void SetKeepAlive(int keep);
    void SetUseRelay(int use);
    void SetUseGzip(int use);
    // The most bytes a decoded gzip body may have (0, the default: the
    // process-wide limit of GZipHelper). Decoding stops at the first byte
    // beyond it, and the request ends with 1006; IsBodyTooLarge then says
    // why. Callers with a reply limit of their own set it here, so that a
    // small answer cannot inflate past it.
    void SetMaxBodySize(int bytes);
    int IsBodyTooLarge();
    // After 1006: the bound of the answer's parser that the answer passed
    // (VHttpResponse::kHeadTooLong, kTrailersTooLong, kSizeLineTooLong; its words in
    // VHttpResponse::OverLimitText), or 0 when it ended for another reason.
    int GetAnswerOverLimit();
    // 0: gzip answers are handed on as they came (1002 the raw bytes, 1003
    // no data) and not kept whole, for a caller that decodes them as they
    // arrive (GZipStream). 1, the default: decoded whole here.
    void SetDecodeGzip(int decode);
    // A name or value holding CR or LF is refused (it would end the header
    // line and let the text write headers of its own).
    void AddHeader(const CVString& name, const CVString& value);
    void ClearHeaders();
    void AddPostParam(const CVString& name, const CVString& value);
    void AddPostFile(const CVString& name, const CVString& fileName, const CVString& contentType);
    // The next POSTs send these bytes as their whole body (see
    // CVHttpPost::SetRawBody) instead of fields and file parts.
    void SetRawPostBody(const void* data, int length);
    // Forgets the fields, file parts and raw body added so far (a client that
    // sends one file after another).
    void ClearPostData();

    // POSTs the bytes as a raw body and waits for the answer on the calling
    // thread, at most timeOutMs in all. The HTTP status, or -1 when no answer
    // came (network failure, bad answer, time-out, a URL that is not http://,
    // a gzip answer inflating past maxBodyBytes: see SetMaxBodySize).
    static int PostRawSync(const CVString& url, const void* data, int length, int timeOutMs, int maxBodyBytes);

    // Starts a request (replacing one that runs); 0 for an empty URL. The
    // request is built and sent on the worker. Only http:// URLs with a host
    // (and a port in 1-65535 when one is given) are fetched: any other URL
    // (https, no scheme ...) ends the request with 1004 and sends nothing.
    int RequestGet(const CVString& url, int requestParam, int flag);
    int RequestPost(const CVString& url, int requestParam);
    // Repeats the last request with its method and parameter; 1 also when
    // there is nothing to repeat.
    int Retry();
    // Withdraws the request without an event; its connections close at the
    // worker's next pass.
    void CancelRequest();
    // Withdraws the request and reports 1010; nothing of it follows.
    void CancelAndNotify();
    int IsBusy();

    // Facts of the answer; meant for observers, or for the caller once the
    // request has ended. A parallel download that ended on an error answer
    // to its first request (1006) keeps that answer's status here.
    int GetResponseCode();
    // The name is lower-cased.
    int GetResponseHeader(CVString& name, CVString& value);
    int GetTotalLength();
    int GetCheckCode(CVString& code);
    int IsResponseGzip();

    // Forgets that the first request of the process was reported, so that a
    // test can watch 1100 again.
    static void ResetFirstRequestReport();

    unsigned char* buffer;
    int buffered;
    int capacity;
    int delivered;
    CVMutex dataLock;
    CVString pendingUrl;
    CVMutex urlLock;
    CVString lastUrl;
    int method;
    int useGzip;
    int retryCount;
    // Set by the caller's thread, read by the socket thread's reports.
    std::atomic<int> requestType;
    int currentParam, pendingParam;
    int progressive;
    int retryLimit;
    CVHttpSocket* slots;
    int slotCount;
    int keepAlive;
    int rangeInQuery;
    int timeOutMs;
    int relay;
    int blockSize;
    CVArray<int, int> pendingBlocks;
    CVMapPtrToPtr slotBlock;
    int firstByte, lastByte;
    CVMapStringToString extraHeaders;
    CVMapStringToString postFields;
    CVArray<tag_PostDataInfo> postFiles;
    std::string rawPostBody;
    bool hasRawPostBody = false;
    int firstStatus, totalLength;
    CVString checkCode;
    CVMapStringToString firstHeaders;
    CVArray<CVHttpEventObserver*, CVHttpEventObserver*> observers;
    int initialised;
    int responseGzip;
    CVMutex observerLock;
    int abandoned;
    int parallel;

private:
    static void SlotProc(void* context, CVHttpSocket* slot, int phase);
    int StartRequest(const CVString& url, int requestParam, int newMethod, int requestFlag);
    void BuildRequest();
    void OnSlotCode(CVHttpSocket* slot);
    bool OnHeaders(CVHttpSocket* slot);
    void OnComplete(CVHttpSocket* slot);
    void OnFailure(CVHttpSocket* slot, bool timedOut);
    // The request head shared by the first request and every block.
    void FillHeaders(CVHttpRequestBase* request);
    CVHttpRequestBase* NewRequest(const CVString& url, int requestMethod);
    void AssignBlocks();
    int BlockEnd(int start) const;
    // Body bytes of the slot's answer into the buffer; false when the
    // request ended (a failure was reported) or was replaced meanwhile.
    bool Store(CVHttpSocket* slot, bool complete);
    bool StoreParallel(CVHttpSocket* slot, bool complete);
    bool Reserve(long long bytes);
    // Hands new bytes to the observers; false when the request ended or was
    // replaced during a report.
    bool Deliver(int before);
    bool DeliverPlain();
    bool Finish();
    void Complete();
    void ResetBody();
    void MarkAllCancelled();
    void CancelAll();
    // Ends the request: closes every slot's connection and reports the event.
    void Fail(int event);
    void Report(int event, void* data, int length);
    void ReportPlain(int event);
    bool ParallelGet() const { return parallel && builtMethod == kMethodGet; }
    int SlotTaken(CVHttpSocket* slot);

    int flag;             // RequestGet's flag, passed again by Retry
    int builtMethod;      // method of the request being carried out
    unsigned generation;  // changes whenever the request is replaced, withdrawn or ended
    int handedOut;        // body bytes of this request went to observers
    int extent;           // bytes of the buffer written (parallel blocks run ahead of the prefix)
    int maxBodySize = 0;  // SetMaxBodySize
    int bodyTooLarge = 0;
    int answerOverLimit = 0;  // GetAnswerOverLimit
    int decodeGzip = 1;  // SetDecodeGzip
    // The answer's body is gzip and is decoded here.
    bool DecodesBody() const { return responseGzip && decodeGzip; }
};

}  // namespace _tamor_vi
