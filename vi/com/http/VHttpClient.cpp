/*
 * Runs HTTP GET and POST requests over one or more socket slots and reports progress and outcome
 * to observers. A request call only queues a URL; the socket worker comes back through SlotProc,
 * which builds the request and then turns socket results into stored bytes, retries or a final
 * event. With two or more slots a GET is fetched as Range blocks, put in order in one buffer.
 * dataLock covers building and event handling, is taken before urlLock and is re-entered by nested
 * calls. generation changes when a request is replaced or ends, so code that has just called an
 * observer compares it before going on.
 */
#include "vi/com/http/VHttpClient.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "vi/com/http/GZipHelper.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VSocket.h"

namespace _tamor_vi {

namespace {

const char kModule[] = "vi/vos/com/http";

// Whether the first request of the process has been reported (1100).
std::atomic<int> g_firstRequestReported{0};

// Both types are 16 bits wide on the supported platforms, so a u"" literal can be passed on
// without conversion.
const unsigned short* Name(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// A slot's address is its key in slotBlock. It stays fixed from Init to UnInit because the slots
// are one array that is not moved.
void* SlotKey(CVHttpSocket* slot) { return slot; }

// Carries a block's start inside a map value. Start 0 becomes a null pointer, so whether a slot
// has a block is told by Lookup's result and not by the value.
void* Offset(int v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

int OffsetOf(void* v) { return static_cast<int>(reinterpret_cast<intptr_t>(v)); }

// ASCII bytes of a header value.
std::string Ascii(const CVString& s) {
    // Anything outside ASCII becomes '?', which is neither a digit nor part of "bytes=", so
    // ParseByteRange refuses such a header.
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(s[i] < 0x80 ? static_cast<char>(s[i]) : '?');
    return out;
}

// "bytes=a-b" with both numbers fitting an int, or "bytes=a-" (last 0: to
// the end), the form a download resumed at a byte takes.
bool ParseByteRange(const CVString& value, int* first, int* last) {
    // "bytes=100-" gives 100 and 0, "bytes=100-299" gives 100 and 299. The outputs are written
    // only on success. That the last byte is not below the first is left for OnHeaders to check.
    std::string v = Ascii(value);
    if (v.compare(0, 6, "bytes=") != 0) return false;
    long long a = 0, b = 0;
    size_t i = 6, digits = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, ++digits) {
        // The value was at most INT_MAX before this step, so ten times it plus a digit still fits
        // a long long and the test below sees the true number.
        a = a * 10 + (v[i] - '0');
        if (a > INT_MAX) return false;
    }
    // Without a first number, as in "bytes=-500" (the last 500 bytes), there is no start to plan
    // blocks from.
    if (digits == 0 || i >= v.size() || v[i] != '-') return false;
    ++i;
    digits = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, ++digits) {
        b = b * 10 + (v[i] - '0');
        if (b > INT_MAX) return false;
    }
    // Leftover text means another form: "bytes=0-1,5-6" stops at the comma and is refused.
    if (i != v.size()) return false;
    *first = static_cast<int>(a);
    *last = static_cast<int>(b);
    return true;
}

// Both ends are inclusive, as HTTP defines them: 400 bytes from 0 are "bytes=0-399". The long long
// arguments let callers add a block size without int overflow.
CVString RangeValue(long long first, long long last) {
    char text[64];
    std::snprintf(text, sizeof text, "bytes=%lld-%lld", first, last);
    return CVString(text);
}

// Discards the body bytes the answer still holds.
void Drain(VHttpResponse& r) {
    // Ends when ReadBody gives nothing, even if the count says bytes remain, so it cannot spin.
    unsigned char scratch[4096];
    while (r.buffered > 0 && r.ReadBody(scratch, sizeof scratch) > 0) {
    }
}

}  // namespace

CVHttpClient::CVHttpClient()
    : buffer(nullptr),
      buffered(0),
      capacity(0),
      delivered(0),
      method(kMethodGet),
      useGzip(0),
      retryCount(0),
      requestType(-1),
      currentParam(0),
      pendingParam(0),
      progressive(1),
      retryLimit(3),
      slots(nullptr),
      slotCount(0),
      keepAlive(0),
      rangeInQuery(0),
      timeOutMs(10000),
      relay(0),
      blockSize(0),
      firstByte(0),
      lastByte(0),
      firstStatus(0),
      totalLength(0),
      initialised(0),
      responseGzip(0),
      abandoned(0),
      parallel(0),
      flag(0),
      builtMethod(kMethodGet),
      generation(0),
      handedOut(0),
      extent(0) {
    // There are no slots yet. Settings made before Init stay in the fields, and Init copies the
    // time-out and keep-alive to the slots it makes.
    dataLock.Create(Name(u"http_data"));
    urlLock.Create(Name(u"http_url"));
    observerLock.Create(Name(u"http_observer"));
}

CVHttpClient::~CVHttpClient() {
    // The slots have to leave the socket manager before the buffer goes, because the worker writes
    // into it through them.
    UnInit();
    VFREE(buffer);
    buffer = nullptr;
}

// Makes the next request built by any client of the process report the first-request event again.
void CVHttpClient::ResetFirstRequestReport() { g_firstRequestReported = 0; }

const char* CVHttpClient::EventName(int event) {
    switch (event) {
        case kEventConnected:
            return "connected";
        case kEventStatus:
            return "status line";
        case kEventData:
            return "data";
        case kEventComplete:
            return "complete";
        case kEventNetworkFailure:
            return "network failure";
        case kEventBadAnswer:
            return "bad answer";
        case kEventOutOfMemory:
            return "out of memory";
        case kEventRangeRefused:
            return "range refused";
        case kEventCheckCodeMismatch:
            return "check-code mismatch";
        case kEventCancelled:
            return "cancelled";
        case kEventTimeOut:
            return "time-out";
        case kEventFirstRequest:
            return "first request";
        case kEventRedirect:
            return "redirect";
        default:
            return "unknown event";
    }
}

// PostRawSync's waiter relies on this to know that a request is over. A check-code mismatch is not
// terminal, since it follows a bad-answer event that already ended the request. A redirect is:
// this client does not follow it, so the observer has to start the next request.
bool CVHttpClient::IsTerminalEvent(int event) {
    switch (event) {
        case kEventComplete:
        case kEventNetworkFailure:
        case kEventBadAnswer:
        case kEventOutOfMemory:
        case kEventRangeRefused:
        case kEventCancelled:
        case kEventTimeOut:
        case kEventRedirect:
            return true;
        default:
            return false;
    }
}

// ------------------------------------------------------------- set-up

int CVHttpClient::Init(int count, int size) {
    // A second Init is refused until UnInit has run; otherwise the slots still known to the
    // manager would be lost.
    if (initialised || count < 1 || size < 1) return 0;
    CVHttpSocket* created = VNew(CVHttpSocket, count);
    if (!created) return 0;
    dataLock.Lock(-1);
    slots = created;
    slotCount = count;
    // Two or more slots switch GET to block-wise fetching, with size as the bytes per block. With
    // one slot the block size plays no part.
    parallel = count >= 2 ? 1 : 0;
    blockSize = size;
    pendingBlocks.RemoveAll();
    slotBlock.RemoveAll();
    firstStatus = 0;
    totalLength = 0;
    checkCode.Empty();
    firstByte = lastByte = 0;
    initialised = 1;
    dataLock.Unlock();
    int registered = 0;
    for (int i = 0; i < count; ++i) {
        // Callback, keep-alive and time-out are set before Register, since from then on the worker
        // may call into the slot.
        slots[i].SetCallback(&CVHttpClient::SlotProc, this);
        slots[i].keepAlive = keepAlive;
        slots[i].socket.SetTimeOut(timeOutMs);
        registered += slots[i].Register();
    }
    if (registered != count) {
        VReportError(CVString("Error: iSocketCnt != m_iSocketCnt"), kModule);
        // The slots and the initialised mark stay after this failure, so UnInit (or the
        // destructor) has to run before Init can be tried again.
        return 0;
    }
    return 1;
}

int CVHttpClient::UnInit() {
    if (!initialised) return 0;
    // Once every socket has left the manager, the worker calls into none of
    // the slots any more; only then are they destroyed.
    for (int i = 0; i < slotCount; ++i) slots[i].Release();
    // Taken only after the slots are released, as the worker's callbacks take this lock too. The
    // fields are cleared under it, while the array itself is destroyed outside.
    dataLock.Lock(-1);
    CVHttpSocket* old = slots;
    slots = nullptr;
    slotCount = 0;
    parallel = 0;
    initialised = 0;
    slotBlock.RemoveAll();
    pendingBlocks.RemoveAll();
    dataLock.Unlock();
    VDelete(old);
    return 1;
}

int CVHttpClient::StartSocketManager() { return CVSocketMan::GetInstance()->StartThread(); }

int CVHttpClient::SetConnectType(int type) { return CVSocketMan::GetInstance()->SetConnectType(type); }

int CVHttpClient::AttachHttpEventObserver(CVHttpEventObserver* observer) {
    if (!observer) return 0;
    // An observer already in the list is refused with 0, so none gets an event twice. The list
    // holds bare pointers: observers belong to the caller and must detach before they die.
    observerLock.Lock(-1);
    for (int i = 0; i < observers.GetSize(); ++i) {
        if (observers[i] == observer) {
            observerLock.Unlock();
            return 0;
        }
    }
    observers.Add(observer);
    observerLock.Unlock();
    return 1;
}

int CVHttpClient::DetachHttpEventObserver(CVHttpEventObserver* observer) {
    // Report holds this lock while it calls observers, so a detach from another thread waits until
    // the running event has been handed round. From inside an event the same thread enters it
    // again.
    observerLock.Lock(-1);
    int found = 0;
    // Null detaches all observers and counts as found even if there were none.
    if (!observer) {
        observers.RemoveAll();
        found = 1;
    } else {
        for (int i = 0; i < observers.GetSize(); ++i) {
            if (observers[i] == observer) {
                observers.RemoveAt(i);
                found = 1;
                break;
            }
        }
    }
    observerLock.Unlock();
    return found;
}

void CVHttpClient::SetRequestType(int type) { requestType = type; }

void CVHttpClient::SetTimeOut(int ms) {
    // Kept for slots made by a later Init and passed on to those that exist now.
    timeOutMs = ms;
    for (int i = 0; i < slotCount; ++i) slots[i].socket.SetTimeOut(ms);
}

void CVHttpClient::SetKeepAlive(int keep) {
    keepAlive = keep;
    for (int i = 0; i < slotCount; ++i) slots[i].keepAlive = keepAlive;
}

void CVHttpClient::SetUseRelay(int use) {
    relay = use;
    // Relay over several slots needs connections that stay open. The slot count is 0 before Init,
    // so keep-alive is forced only when this is called afterwards; turning relay off leaves it as
    // it is.
    if (slotCount >= 2 && use) keepAlive = 1;
    for (int i = 0; i < slotCount; ++i) slots[i].keepAlive = keepAlive;
}

void CVHttpClient::SetUseGzip(int use) { useGzip = use; }

// Finish hands this to Ungzip as the limit on the decoded body, where 0 selects the process-wide
// limit.
void CVHttpClient::SetMaxBodySize(int bytes) { maxBodySize = bytes > 0 ? bytes : 0; }

int CVHttpClient::IsBodyTooLarge() { return bodyTooLarge; }

int CVHttpClient::GetAnswerOverLimit() { return answerOverLimit; }

void CVHttpClient::SetDecodeGzip(int decode) { decodeGzip = decode ? 1 : 0; }

// The header and form maps are read by the worker while it builds a request.
void CVHttpClient::AddHeader(const CVString& name, const CVString& value) {
    // A header that fails these checks is dropped without a sign to the caller. A Range header set
    // here also chooses the part a block-wise GET fetches.
    if (name.IsEmpty() || !CVHttpRequestBase::IsHeaderText(name) || !CVHttpRequestBase::IsHeaderText(value)) return;
    dataLock.Lock(-1);
    extraHeaders.SetAt(name, value);
    dataLock.Unlock();
}

void CVHttpClient::ClearHeaders() {
    dataLock.Lock(-1);
    extraHeaders.RemoveAll();
    dataLock.Unlock();
}

void CVHttpClient::AddPostParam(const CVString& name, const CVString& value) {
    if (name.IsEmpty()) return;
    dataLock.Lock(-1);
    postFields.SetAt(name, value);
    dataLock.Unlock();
}

void CVHttpClient::AddPostFile(const CVString& name, const CVString& fileName, const CVString& contentType) {
    // The content type may be empty; without a field name or a file name there is nothing to send.
    if (name.IsEmpty() || fileName.IsEmpty()) return;
    tag_PostDataInfo info;
    info.name = name;
    info.fileName = fileName;
    info.contentType = contentType;
    dataLock.Lock(-1);
    postFiles.Add(info);
    dataLock.Unlock();
}

void CVHttpClient::SetRawPostBody(const void* data, int length) {
    dataLock.Lock(-1);
    // Null data or a length below 1 gives an empty body, yet the mark below is still set, so
    // NewRequest passes on an empty raw body instead of none.
    rawPostBody.assign(static_cast<const char*>(data), data && length > 0 ? static_cast<size_t>(length) : 0);
    hasRawPostBody = true;
    dataLock.Unlock();
}

void CVHttpClient::ClearPostData() {
    dataLock.Lock(-1);
    postFields.RemoveAll();
    postFiles.RemoveAll();
    rawPostBody.clear();
    hasRawPostBody = false;
    dataLock.Unlock();
}

namespace {

// Keeps the status of one request and wakes the waiting caller at its end.
class SyncWaiter : public CVHttpEventObserver {
public:
    int OnHttpEvent(CVHttpClient* client, int eventId, void*, int, const HttpEventRecord*) override {
        // Progress events pass by. The 0 returned here and below lets Report go on to the next
        // observer, which a 1 would stop.
        if (!CVHttpClient::IsTerminalEvent(eventId)) return 0;
        std::lock_guard<std::mutex> lock(mutex);
        // The status is read now, while the client still holds the answer: the waiting caller
        // destroys the client soon after it wakes.
        status = eventId == CVHttpClient::kEventComplete ? client->GetResponseCode() : -1;
        done = true;
        cond.notify_all();
        return 0;
    }
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    int status = -1;
};

}  // namespace

// Returns the HTTP status, or -1 when the request could not start, failed or passed the deadline.
int CVHttpClient::PostRawSync(const CVString& url, const void* data, int length, int timeOutMs, int maxBodyBytes) {
    if (timeOutMs < 1) timeOutMs = 1;
    // Declared before the client and so destroyed after it: the client's observer list points
    // here.
    SyncWaiter waiter;
    int status = -1;
    {
        CVHttpClient client;
        // With one slot the request is not split, so the block size only has to be a valid number.
        if (!client.Init(1, 20480)) return -1;
        client.SetTimeOut(timeOutMs);
        client.SetMaxBodySize(maxBodyBytes);
        client.SetRawPostBody(data, length);
        client.AttachHttpEventObserver(&waiter);
        if (StartSocketManager() != 1 || client.RequestPost(url, 0) != 1) {
            client.UnInit();
            return -1;
        }
        {
            // The inner scope frees the mutex before CancelRequest. The worker holds dataLock when
            // it enters the waiter and asks for this mutex; cancelling with the mutex held would
            // wait for dataLock, and neither side could go on.
            std::unique_lock<std::mutex> lock(waiter.mutex);
            // The predicate covers an event that arrived before the wait began as well as wake-ups
            // without cause.
            waiter.cond.wait_for(lock, std::chrono::milliseconds(timeOutMs), [&] { return waiter.done; });
            if (waiter.done) status = waiter.status;
        }
        // Past the deadline the request is withdrawn; no event of it follows.
        client.CancelRequest();
        client.DetachHttpEventObserver(nullptr);
        client.UnInit();
    }
    return status;
}

// ------------------------------------------------------------- requests

int CVHttpClient::RequestGet(const CVString& url, int requestParam, int requestFlag) {
    return StartRequest(url, requestParam, kMethodGet, requestFlag);
}

int CVHttpClient::RequestPost(const CVString& url, int requestParam) {
    return StartRequest(url, requestParam, kMethodPost, flag);
}

int CVHttpClient::StartRequest(const CVString& url, int requestParam, int newMethod, int requestFlag) {
    // The result 1 means queued, not sent: the worker later finds the URL in BuildRequest, and the
    // outcome arrives as events.
    if (url.IsEmpty()) return 0;
    VNoteNetActivity();
    dataLock.Lock(-1);
    method = newMethod;
    flag = requestFlag;
    pendingParam = requestParam;
    ResetBody();
    // The request that runs is replaced from this moment: none of its
    // events may reach observers in the name of the new one.
    MarkAllCancelled();
    // urlLock is taken inside dataLock here and in the cancel and build paths. Taking them the
    // other way round elsewhere could lock two threads against each other.
    urlLock.Lock(-1);
    pendingUrl = url;
    urlLock.Unlock();
    if (slotCount > 0) {
        // A block-wise GET wakes each slot. The first to reach BuildRequest takes pendingUrl and
        // empties it, and the others then find nothing to build.
        if (parallel && newMethod == kMethodGet) {
            for (int i = 0; i < slotCount; ++i) slots[i].QueueUrl(url);
        } else {
            slots[0].QueueUrl(url);
        }
    }
    dataLock.Unlock();
    return 1;
}

int CVHttpClient::Retry() {
    // Copies what StartRequest is about to overwrite. builtMethod and currentParam describe the
    // request last built, whereas method and pendingParam may already belong to a newer one.
    // OnFailure calls this with dataLock held, so the lock must be re-entrant.
    dataLock.Lock(-1);
    CVString url = lastUrl;
    int m = builtMethod;
    int param = currentParam;
    int f = flag;
    dataLock.Unlock();
    // No request has been built yet, so there is nothing to repeat, and that counts as success.
    if (url.IsEmpty()) return 1;
    return m == kMethodPost ? RequestPost(url, param) : RequestGet(url, param, f);
}

void CVHttpClient::CancelRequest() {
    dataLock.Lock(-1);
    // Withdraws the request silently. The new generation stops a delivery loop whose observer made
    // this call, and emptying pendingUrl covers a request not yet built.
    ++generation;
    CancelAll();
    urlLock.Lock(-1);
    pendingUrl.Empty();
    urlLock.Unlock();
    dataLock.Unlock();
}

void CVHttpClient::CancelAndNotify() {
    // Under dataLock: a slot event being handled finishes first, and every
    // later one finds its slot cancelled.
    dataLock.Lock(-1);
    ++generation;
    MarkAllCancelled();
    urlLock.Lock(-1);
    // Emptying the URL keeps the worker from building the request after its cancellation has been
    // reported.
    bool unbuilt = !pendingUrl.IsEmpty();
    pendingUrl.Empty();
    urlLock.Unlock();
    if (unbuilt) {
        // The request withdrawn is the one waiting to be built, not the one
        // built before it: 1010 carries its own parameter and method.
        currentParam = pendingParam;
        builtMethod = method;
    }
    ReportPlain(kEventCancelled);
    dataLock.Unlock();
}

int CVHttpClient::IsBusy() {
    // A URL still waiting counts as busy; otherwise the client would look idle between
    // StartRequest and BuildRequest, when no slot has the request yet.
    urlLock.Lock(-1);
    int busy = pendingUrl.IsEmpty() ? 0 : 1;
    urlLock.Unlock();
    for (int i = 0; i < slotCount && !busy; ++i) busy = slots[i].IsBusy();
    return busy;
}

int CVHttpClient::GetResponseCode() {
    // Slot 0 is reused for later blocks, so its own response no longer speaks for the download;
    // firstStatus was saved from the first answer.
    if (ParallelGet()) return firstStatus;
    return slotCount > 0 ? slots[0].response.statusCode : 0;
}

int CVHttpClient::GetResponseHeader(CVString& name, CVString& value) {
    // Lower-cases the caller's own string, as name is passed by reference.
    name.MakeLower();
    if (ParallelGet()) {
        dataLock.Lock(-1);
        int found = firstHeaders.Lookup(name, value);
        dataLock.Unlock();
        return found;
    }
    return slotCount > 0 ? slots[0].response.GetHeader(name, value) : 0;
}

int CVHttpClient::GetTotalLength() {
    if (ParallelGet()) return totalLength;
    if (slotCount < 1) return 0;
    VHttpResponse& r = slots[0].response;
    // For a partial answer the size of the whole resource is wanted: "bytes 100-199/5000" gives
    // 5000, not the 100 bytes of this body.
    return r.rangeTotal >= 0 ? r.rangeTotal : r.contentLength;
}

int CVHttpClient::GetCheckCode(CVString& code) {
    dataLock.Lock(-1);
    code = checkCode;
    dataLock.Unlock();
    return 1;
}

int CVHttpClient::IsResponseGzip() { return responseGzip; }

// ------------------------------------------------------------- worker side

void CVHttpClient::SlotProc(void* context, CVHttpSocket* slot, int phase) {
    CVHttpClient* client = static_cast<CVHttpClient*>(context);
    // The attach phase means that a slot is ready for a request; the other phases carry a result
    // in slot->code.
    if (phase == CVHttpSocket::kPhaseAttach)
        client->BuildRequest();
    else
        client->OnSlotCode(slot);
}

void CVHttpClient::FillHeaders(CVHttpRequestBase* request) {
    if (keepAlive) request->AddHeader(CVString("Connection"), CVString("Keep-Alive"));
    if (useGzip) request->AddHeader(CVString("Accept-Encoding"), CVString("gzip"));
    // Empty for the first request of a block-wise GET, as ResetBody clears it; the later blocks
    // send the code the first answer gave.
    if (!checkCode.IsEmpty()) request->AddHeader(CVString("CheckCode"), checkCode);
    // The caller must hold dataLock, since other threads may change this map and the form data.
    void* pos = extraHeaders.GetStartPosition();
    while (pos) {
        CVString name, value;
        extraHeaders.GetNextAssoc(pos, name, value);
        request->AddHeader(name, value);
    }
    request->rangeInQuery = rangeInQuery;
}

// The caller owns the result and deletes it after AttachRequest. Null means that memory ran out.
CVHttpRequestBase* CVHttpClient::NewRequest(const CVString& url, int requestMethod) {
    if (requestMethod == kMethodPost) {
        CVHttpPost* post = VNew(CVHttpPost, 1);
        if (!post) return nullptr;
        post->SetUrl(url);
        FillHeaders(post);
        void* pos = postFields.GetStartPosition();
        while (pos) {
            CVString name, value;
            postFields.GetNextAssoc(pos, name, value);
            post->AddParam(name, value);
        }
        for (int i = 0; i < postFiles.GetSize(); ++i)
            post->AddFile(postFiles[i].name, postFiles[i].fileName, postFiles[i].contentType);
        if (hasRawPostBody) post->SetRawBody(rawPostBody);
        return post;
    }
    CVHttpGet* get = VNew(CVHttpGet, 1);
    if (!get) return nullptr;
    get->SetUrl(url);
    FillHeaders(get);
    return get;
}

void CVHttpClient::BuildRequest() {
    // Runs on the worker, long after StartRequest may have returned.
    dataLock.Lock(-1);
    urlLock.Lock(-1);
    CVString url = pendingUrl;
    pendingUrl.Empty();
    urlLock.Unlock();
    // Another slot has already taken the URL, or the request was cancelled before it could be
    // built.
    if (url.IsEmpty() || slotCount < 1) {
        dataLock.Unlock();
        return;
    }
    currentParam = pendingParam;
    builtMethod = method;
    slotBlock.RemoveAll();
    ResetBody();
    // The exchange lets one request win even when several clients build at the same moment.
    if (!g_firstRequestReported.exchange(1)) {
        unsigned gen = generation;
        ReportPlain(kEventFirstRequest);
        if (gen != generation) {  // the observer withdrew or replaced it
            dataLock.Unlock();
            return;
        }
    }
    // Clears the slots of whatever they still carry before the new request is attached to slot 0.
    MarkAllCancelled();
    // Kept for Retry and for the block requests that AssignBlocks makes later.
    lastUrl = url;
    if (!CVHttpRequestBase::IsHttpUrl(url)) {
        // Nothing goes out for a URL this client cannot fetch as given (TLS,
        // no scheme, no host, a bad port): read another way, it would reach
        // another host or send in clear what was meant to be encrypted.
        Fail(kEventNetworkFailure);
        dataLock.Unlock();
        return;
    }

    CVHttpRequestBase* request = NewRequest(url, builtMethod);
    bool ok = request != nullptr;
    // The size of the resource is not known yet, so just the first block is asked for and its
    // answer is used to plan the rest. With a Range of "bytes=1000-" and blocks of 500 this sends
    // "bytes=1000-1499".
    if (ok && ParallelGet()) {
        CVString range;
        firstByte = lastByte = 0;
        // A Range in a form the parser refuses is not used for planning: the download then covers
        // the resource from 0 to its end.
        if (extraHeaders.Lookup(CVString("Range"), range) && !ParseByteRange(range, &firstByte, &lastByte))
            firstByte = lastByte = 0;
        request->AddHeader(CVString("Range"), RangeValue(firstByte, static_cast<long long>(firstByte) + blockSize - 1));
    }
    ok = ok && slots[0].AttachRequest(request);
    VDelete(request);
    if (!ok) {
        Fail(kEventOutOfMemory);
    } else if (ParallelGet()) {
        // OnHeaders compares the answer's range with this start and refuses a slot that has no
        // entry.
        slotBlock.SetAt(SlotKey(&slots[0]), Offset(firstByte));
    }
    dataLock.Unlock();
}

void CVHttpClient::OnSlotCode(CVHttpSocket* slot) {
    dataLock.Lock(-1);
    // A slot cancelled while its event was on the way (another thread
    // withdrew or replaced the request) has nothing more to say.
    if (slot->cancelled.load() || slot->pendingRequest.load() || !initialised) {
        dataLock.Unlock();
        return;
    }
    switch (slot->code.load()) {
        case CVHttpSocket::kConnected:
            if (pendingParam != currentParam) {
                currentParam = pendingParam;
                ResetBody();
            }
            ReportPlain(kEventConnected);
            break;
        case CVHttpSocket::kStatusLine: {
            responseGzip = slot->response.gzip;
            // An observer may replace the request from inside this event. The comparison then
            // keeps the failure below from ending the new request for a status of the old one.
            unsigned gen = generation;
            ReportPlain(kEventStatus);
            if (gen == generation && ParallelGet() && firstStatus != 0 && firstStatus != slot->response.statusCode)
                Fail(kEventBadAnswer);
            break;
        }
        case CVHttpSocket::kHeaders:
            // Without blocks there is no range to compare with a plan.
            if (ParallelGet()) OnHeaders(slot);
            break;
        case CVHttpSocket::kBody:
            Store(slot, false);
            break;
        case CVHttpSocket::kComplete:
            OnComplete(slot);
            break;
        // These failures and the time-outs below may be retried; the flag only chooses the event
        // reported when the retries are used up.
        case CVHttpSocket::kConnectFailed:
        case CVHttpSocket::kSendFailed:
        case CVHttpSocket::kReceiveFailed:
            OnFailure(slot, false);
            break;
        case CVHttpSocket::kConnectTimedOut:
        case CVHttpSocket::kSendTimedOut:
        case CVHttpSocket::kReceiveTimedOut:
            OnFailure(slot, true);
            break;
        case CVHttpSocket::kMalformed:
            // Set before Fail, so that an observer can already ask for it inside the event. An
            // answer that cannot be parsed is not retried.
            answerOverLimit = slot->response.overLimit;
            Fail(kEventBadAnswer);
            break;
        case CVHttpSocket::kOutOfMemory:
            Fail(kEventOutOfMemory);
            break;
        case CVHttpSocket::kRangeIgnored:
            // From here Store, OnComplete and Complete ignore what the slots still bring in, until
            // ResetBody clears the mark.
            abandoned = 1;
            Fail(kEventRangeRefused);
            break;
        default:
            break;
    }
    dataLock.Unlock();
}

bool CVHttpClient::OnHeaders(CVHttpSocket* slot) {
    // Judges an answer before its body is stored. The first good one fixes the total length, check
    // code and last byte and plans the remaining blocks; later ones have to agree with it.
    VHttpResponse& r = slot->response;
    void* value = nullptr;
    // A slot without an assigned block has no place in the buffer for its bytes.
    if (!slotBlock.Lookup(SlotKey(slot), value)) {
        Fail(kEventBadAnswer);
        return false;
    }
    int start = OffsetOf(value);
    int status = r.statusCode;
    // Negative means the answer names no range. With status 200 or 206 its body then cannot be
    // placed, so the download ends as range refused.
    if (r.rangeFirst < 0) {
        if (status == 200 || status == 206) {
            abandoned = 1;
            Fail(kEventRangeRefused);
            return false;
        }
        // A redirect or a missing resource answers the first request with no
        // range; its body is not part of any download and is not stored.
        if (totalLength <= 0 && (status == 302 || status == 404)) return true;
        // An error answer to the first request (a failing service's 503)
        // ends the download; its status stays to say why.
        if (totalLength <= 0 && slot == &slots[0]) firstStatus = status;
        Fail(kEventBadAnswer);
        return false;
    }
    // Bytes of a block go only where that block starts.
    if (r.rangeFirst != start) {
        Fail(kEventBadAnswer);
        return false;
    }
    CVString name("CheckCode"), code;
    r.GetHeader(name, code);
    // A different total or check code means the resource changed between two blocks; joining them
    // would mix two versions in one body.
    if (totalLength > 0) {
        if (r.rangeTotal != totalLength || code.Compare(checkCode) != 0) {
            // Fail raises generation by exactly one. A larger step shows that an observer started
            // or cancelled something during the event, and the mismatch is then no longer
            // reported.
            unsigned gen = generation;
            Fail(kEventBadAnswer);
            if (gen + 1 == generation) ReportPlain(kEventCheckCodeMismatch);
            return false;
        }
        return true;
    }
    // The plan may come only from slot 0 answering at the download's first byte, and that byte has
    // to lie inside the resource.
    if (slot != &slots[0] || start != firstByte || r.rangeTotal < 1 || firstByte >= r.rangeTotal) {
        Fail(kEventBadAnswer);
        return false;
    }
    firstStatus = status;
    totalLength = r.rangeTotal;
    checkCode = code;
    // Copied because slot 0's response is overwritten when it fetches its next block.
    firstHeaders.RemoveAll();
    void* pos = r.headers.GetStartPosition();
    while (pos) {
        CVString k, v;
        r.headers.GetNextAssoc(pos, k, v);
        firstHeaders.SetAt(k, v);
    }
    // Turns an open end, or one beyond the resource, into its last byte: with a total of 1000 both
    // become 999.
    if (lastByte == 0 || lastByte >= totalLength) lastByte = totalLength - 1;
    if (lastByte < firstByte) {
        Fail(kEventBadAnswer);
        return false;
    }
    pendingBlocks.RemoveAll();
    // With firstByte 0, blocks of 400 and lastByte 999 this queues 400 and 800; slot 0 already
    // fetches block 0. The long long counter can step past the largest int without wrapping.
    for (long long s = static_cast<long long>(firstByte) + blockSize; s <= lastByte; s += blockSize)
        pendingBlocks.Add(static_cast<int>(s));
    // The other slots were woken by the queued URL and may still look busy; AssignBlocks passes
    // over busy slots.
    for (int i = 1; i < slotCount; ++i) slots[i].Cancel(CVString());
    AssignBlocks();
    return true;
}

int CVHttpClient::BlockEnd(int start) const {
    // The end depends on which block start falls in, not on start itself. With firstByte 0, blocks
    // of 400 and lastByte 999, start 400 and a resumed start 550 both give 799, and 800 gives
    // 1199, cut to 999. Before the first answer lastByte may be 0, and then nothing is cut.
    long long k = (static_cast<long long>(start) - firstByte) / blockSize;
    long long end = static_cast<long long>(firstByte) + (k + 1) * blockSize - 1;
    if (lastByte >= 1 && end > lastByte) end = lastByte;
    return static_cast<int>(std::min<long long>(end, INT_MAX));
}

void CVHttpClient::AssignBlocks() {
    for (int i = 0; i < slotCount && pendingBlocks.GetSize() > 0; ++i) {
        CVHttpSocket* slot = &slots[i];
        if (slot->IsBusy()) continue;
        // Taken from the front, where OnFailure puts interrupted blocks, so that gaps near the
        // start are filled first.
        int start = pendingBlocks[0];
        CVHttpRequestBase* request = NewRequest(lastUrl, kMethodGet);
        bool ok = request != nullptr;
        if (ok) {
            request->AddHeader(CVString("Range"), RangeValue(start, BlockEnd(start)));
            ok = slot->AttachRequest(request) == 1;
        }
        VDelete(request);
        if (!ok) {
            Fail(kEventOutOfMemory);
            return;
        }
        // The start leaves the queue only once the slot has the request, and then moves to
        // slotBlock. StoreParallel finds unfinished blocks by looking through these two places, so
        // a start in neither would count as received.
        pendingBlocks.RemoveAt(0);
        slotBlock.SetAt(SlotKey(slot), Offset(start));
    }
}

// Body bytes already read out of the slot: with 500 received and 200 still buffered, 300 are
// taken.
int CVHttpClient::SlotTaken(CVHttpSocket* slot) { return slot->response.received - slot->response.buffered; }

bool CVHttpClient::Reserve(long long bytes) {
    // Counts and offsets are ints, so a body beyond INT_MAX bytes cannot be held.
    if (bytes > INT_MAX) return false;
    if (bytes <= capacity && buffer) return true;
    long long want = std::max<long long>(bytes, kInitialBuffer);
    // Doubling keeps the number of copies small while a body grows piece by piece; the cap keeps
    // the capacity an int.
    if (buffer) want = std::max<long long>(want, std::min<long long>(2LL * capacity, INT_MAX));
    void* grown = buffer ? VREALLOC(buffer, want) : VMALLOC(want);
    // buffer and capacity change only after success, so a failed call leaves the stored body
    // described as it was.
    if (!grown) return false;
    buffer = static_cast<unsigned char*>(grown);
    capacity = static_cast<int>(want);
    return true;
}

bool CVHttpClient::Store(CVHttpSocket* slot, bool complete) {
    // True, since nothing failed here: the request was already ended and its late bytes are
    // ignored.
    if (abandoned) return true;
    if (ParallelGet()) return StoreParallel(slot, complete);
    VHttpResponse& r = slot->response;
    int n = r.buffered;
    if (n <= 0) return true;
    if (!Reserve(static_cast<long long>(buffered) + n)) {
        Fail(kEventBadAnswer);
        return false;
    }
    int got = r.ReadBody(buffer + buffered, n);
    if (got <= 0) return true;
    int before = buffered;
    buffered += got;
    // extent is the end of the written bytes, buffered the end of the part without holes. With one
    // slot the bytes arrive in order and the two are equal.
    extent = buffered;
    return progressive ? Deliver(before) : true;
}

bool CVHttpClient::StoreParallel(CVHttpSocket* slot, bool complete) {
    VHttpResponse& r = slot->response;
    void* value = nullptr;
    if (totalLength <= 0 || r.rangeFirst < 0 || !slotBlock.Lookup(SlotKey(slot), value)) {
        // Not a block of the download (a redirect or missing resource).
        Drain(r);
        if (complete) {
            slotBlock.RemoveKey(SlotKey(slot));
            // Frees the slot, so that OnComplete does not see it as busy and can end the request.
            slot->Cancel(CVString());
        }
        return true;
    }
    int start = OffsetOf(value);
    int end = BlockEnd(start);
    // pos is the place of the next unread byte in the resource, and keep stops at the block's end.
    // For block 400 to 799 with 350 bytes taken, pos is 750, and of 100 waiting bytes 50 are kept.
    long long pos = static_cast<long long>(start) + SlotTaken(slot);
    long long keep = std::min<long long>(r.buffered, std::max<long long>(0, static_cast<long long>(end) + 1 - pos));
    if (keep > 0) {
        // The buffer begins at byte firstByte + delivered, as delivered bytes are moved out of it.
        // The check refuses a place before that point or past the end of the range.
        long long at = pos - firstByte - delivered;
        long long room = static_cast<long long>(lastByte) + 1 - firstByte - delivered;
        if (at < 0 || at + keep > room || !Reserve(at + keep)) {
            Fail(kEventBadAnswer);
            return false;
        }
        // A later block can arrive before an earlier one. The hole is zeroed so that it holds no
        // stray memory until its own bytes come.
        if (at > extent) std::memset(buffer + extent, 0, static_cast<size_t>(at - extent));
        int got = r.ReadBody(buffer + at, static_cast<int>(keep));
        if (got > 0) extent = std::max<int>(extent, static_cast<int>(at + got));
    }
    // Whatever the answer sends beyond its block is not ours.
    Drain(r);

    // The first byte of this block still missing, or the block's end + 1 when it is complete.
    // Computed after Drain, which raises SlotTaken, hence the cap.
    long long mine = std::min<long long>(static_cast<long long>(start) + SlotTaken(slot), static_cast<long long>(end) + 1);
    if (complete) {
        // An answer that ends before its block does would leave a hole.
        if (mine <= end) {
            Fail(kEventBadAnswer);
            return false;
        }
        slotBlock.RemoveKey(SlotKey(slot));
    }
    // Looks for the first byte not yet received: the lowest start among queued blocks and those of
    // other slots. Another slot counts from its block's start whatever it has stored, so the
    // result may be too low but not too high. With block 0 still loading elsewhere, a finished
    // block at 400 gives 0 and nothing new goes out.
    long long prefixEnd = static_cast<long long>(lastByte) + 1;
    for (int i = 0; i < pendingBlocks.GetSize(); ++i) prefixEnd = std::min<long long>(prefixEnd, pendingBlocks[i]);
    void* it = slotBlock.GetStartPosition();
    while (it) {
        void* k = nullptr;
        void* v = nullptr;
        slotBlock.GetNextAssoc(it, k, v);
        if (k != SlotKey(slot)) prefixEnd = std::min<long long>(prefixEnd, OffsetOf(v));
    }
    // For its own unfinished block the exact progress is known, so a slot holding the lowest block
    // can release its bytes as they arrive.
    if (!complete) prefixEnd = std::min(prefixEnd, mine);
    long long prefix = prefixEnd - firstByte - delivered;
    int before = buffered;
    // The prefix can come out lower than before, even negative, when another slot's progress is
    // not seen here; buffered must not shrink for that.
    if (prefix > buffered && prefix <= extent) buffered = static_cast<int>(prefix);
    // False means an observer ended or replaced the request; the slot and the block queue then no
    // longer belong to this one.
    if (progressive && !Deliver(before)) return false;
    if (complete) {
        // The slot has to be idle before AssignBlocks can give it the next block.
        slot->Cancel(CVString());
        AssignBlocks();
    }
    return true;
}

bool CVHttpClient::Deliver(int before) {
    if (buffered <= before) return true;
    if (DecodesBody()) {
        // Raw bytes for progress; they stay in the buffer for decoding.
        unsigned gen = generation;
        // From now on OnFailure will not send the whole request again, as observers have seen part
        // of the body.
        handedOut = 1;
        Report(kEventData, buffer + before, buffered - before);
        return gen == generation;
    }
    return DeliverPlain();
}

bool CVHttpClient::DeliverPlain() {
    // Hands out the part without holes, in pieces of at most kDeliverPiece. The data points into
    // the buffer and holds only during the call, so an observer that needs it later must copy it.
    unsigned gen = generation;
    int off = 0;
    while (off < buffered) {
        int n = std::min<int>(kDeliverPiece, buffered - off);
        delivered += n;
        handedOut = 1;
        Report(kEventData, buffer + off, n);
        // The observer's new request has already reset the counts; going on, or moving bytes
        // below, would work on the wrong body.
        if (gen != generation) return false;
        off += n;
    }
    if (off > 0) {
        // Bytes stored behind the delivered part move to the front. With 400 delivered and an
        // extent of 1000, 600 bytes move, leaving extent 600 and buffered 0, and the buffer again
        // begins at firstByte + delivered.
        int keep = std::max(extent, buffered) - off;
        if (keep > 0) std::memmove(buffer, buffer + off, static_cast<size_t>(keep));
        extent = std::max(keep, 0);
        buffered -= off;
    }
    return true;
}

void CVHttpClient::OnComplete(CVHttpSocket* slot) {
    // An answer that arrived ends a run of failures, so retryLimit counts failures in a row.
    retryCount = 0;
    if (!Store(slot, true)) return;
    if (abandoned) return;
    if (ParallelGet()) {
        // One finished block is not the end of the download: it goes on while a block is queued or
        // a slot is busy.
        if (pendingBlocks.GetSize() > 0) return;
        for (int i = 0; i < slotCount; ++i)
            if (slots[i].IsBusy()) return;
    }
    if (!Finish()) {
        Fail(kEventBadAnswer);
        return;
    }
    slot->Cancel(CVString());
    VHttpResponse& r = slot->response;
    // A missing resource still ends with the complete event, but what is buffered of its error
    // page is dropped. Pieces already delivered are not called back.
    if (r.statusCode == 404) {
        delivered = 0;
        buffered = 0;
        extent = 0;
        if (slotCount > 1) {
            firstStatus = 0;
            totalLength = 0;
            checkCode.Empty();
        }
    }
    if (r.statusCode == 302) {
        CVString name("Location"), location;
        if (r.GetHeader(name, location) && !location.IsEmpty()) {
            // A redirect whose target contains "error." is treated as a failed request. Other
            // targets are reported and not followed, and a 302 without a Location goes on to
            // Complete.
            if (location.Find("error.") >= 0) {
                Fail(kEventBadAnswer);
            } else {
                ++generation;
                MarkAllCancelled();
                ReportPlain(kEventRedirect);
            }
            return;
        }
    }
    MarkAllCancelled();
    Complete();
}

bool CVHttpClient::Finish() {
    if (ParallelGet()) {
        if (totalLength > 0) {
            // Every byte of the range must be there: no block may be missing.
            long long want = static_cast<long long>(lastByte) + 1 - firstByte - delivered;
            // For bytes 0 to 999 with 400 already delivered, exactly 600 have to be in the buffer.
            if (buffered != want) return false;
        } else {
            // The answers were redirects or missing resources, whose bytes StoreParallel threw
            // away.
            buffered = 0;
            extent = 0;
        }
    }
    if (DecodesBody() && buffered > 0) {
        void* out = nullptr;
        unsigned outLength = 0;
        bool tooLarge = false;
        // A body that is not gzip comes back as an unchanged copy, so a server that ignored
        // Accept-Encoding does no harm. bodyTooLarge is set before the caller reports the failure,
        // so observers can ask for the reason.
        if (!GZipHelper::Ungzip(buffer, buffered, &out, &outLength, maxBodySize, &tooLarge)) {
            bodyTooLarge = tooLarge ? 1 : 0;
            return false;
        }
        // One more byte is counted into capacity below, for the zero byte after the data, and the
        // sum has to fit an int.
        if (outLength >= static_cast<unsigned>(INT_MAX)) {
            VFREE(out);
            return false;
        }
        // The decoded block replaces the raw one. It comes from the same allocator, so the usual
        // VFREE and VREALLOC apply to it.
        VFREE(buffer);
        buffer = static_cast<unsigned char*>(out);
        capacity = static_cast<int>(outLength) + 1;
        buffered = static_cast<int>(outLength);
        extent = buffered;
    }
    return true;
}

void CVHttpClient::Complete() {
    if (abandoned) return;
    ++generation;
    // A decoded body goes out whole with the complete event; the buffer is freed after the call,
    // so observers must copy it. A plain body goes out as data events first, and the complete
    // event then carries no bytes.
    if (DecodesBody()) {
        Report(kEventComplete, buffered > 0 ? buffer : nullptr, buffered);
    } else {
        // An observer replaced the request during the last pieces, so the old one must not be
        // reported as complete.
        if (!DeliverPlain()) return;
        Report(kEventComplete, nullptr, 0);
    }
    // An observer that started another request from 1003 has already reset
    // the counts; the buffer itself is not needed by anyone any more.
    VFREE(buffer);
    buffer = nullptr;
    capacity = 0;
    buffered = 0;
    extent = 0;
}

void CVHttpClient::OnFailure(CVHttpSocket* slot, bool timedOut) {
    // The count is shared by the slots and survives Retry, as ResetBody leaves it alone. With a
    // limit of 3, two failures in a row are retried and the third is reported.
    ++retryCount;
    // With the total known, a single block can be resumed without repeating bytes observers
    // already have.
    bool block = ParallelGet() && totalLength > 0;
    // Observers already hold the start of this body: sending the request
    // again from the start would hand them those bytes a second time.
    if (retryCount >= retryLimit || (handedOut && !block)) {
        retryCount = 0;
        Fail(timedOut ? kEventTimeOut : kEventNetworkFailure);
        return;
    }
    if (!block) {
        slot->Cancel(CVString());
        // Nothing has been handed out, so the request starts again as a whole.
        Retry();
        return;
    }
    void* value = nullptr;
    if (slotBlock.Lookup(SlotKey(slot), value)) {
        int start = OffsetOf(value);
        // Resumes behind the last byte taken: block 400 to 799 with 150 bytes taken goes back as
        // 550, and BlockEnd still gives 799. Bytes received but not read from the slot are fetched
        // again.
        long long resume = static_cast<long long>(start) + SlotTaken(slot);
        if (resume <= BlockEnd(start)) pendingBlocks.InsertAt(0, static_cast<int>(resume));
        slotBlock.RemoveKey(SlotKey(slot));
    }
    // The slot must be idle before AssignBlocks can use it, which may give it this same block
    // again.
    slot->Cancel(CVString());
    AssignBlocks();
}

void CVHttpClient::ResetBody() {
    // The memory itself is kept: an observer can get here by starting a request inside an event
    // whose data still points into the buffer.
    delivered = 0;
    buffered = 0;
    extent = 0;
    abandoned = 0;
    handedOut = 0;
    bodyTooLarge = 0;
    answerOverLimit = 0;
    // Tells a delivery loop further up the call stack that its request is gone.
    ++generation;
    if (parallel) {
        firstStatus = 0;
        totalLength = 0;
        checkCode.Empty();
        firstHeaders.RemoveAll();
        pendingBlocks.RemoveAll();
    }
}

// A request attached to a slot but not yet started belongs to the request
// that ends here: left in place, the slot would start it at its next pass
// (a cancel key even clears the mark) and report events of an ended request.
void CVHttpClient::MarkAllCancelled() {
    for (int i = 0; i < slotCount; ++i) {
        slots[i].Cancel(CVString());
        // The exchange takes the pointer out in one step, so the worker cannot pick up a request
        // that is being deleted here.
        VDelete(slots[i].pendingRequest.exchange(nullptr));
    }
}

void CVHttpClient::CancelAll() {
    // Unlike MarkAllCancelled this passes the sockets' cancel key, for requests that end with
    // nothing to take their place.
    CVString key(CVHttpSocket::CancelKey());
    for (int i = 0; i < slotCount; ++i) {
        slots[i].Cancel(key);
        VDelete(slots[i].pendingRequest.exchange(nullptr));
    }
}

void CVHttpClient::Fail(int event) {
    // The order matters: the old request is fully ended before observers hear of it, so one that
    // starts a new request inside the event does not have it cancelled here.
    ++generation;
    CancelAll();
    ReportPlain(event);
}

void CVHttpClient::Report(int event, void* data, int length) {
    VNoteNetActivity();
    // The record lives on this stack frame; observers may read it during the call but must not
    // keep its address.
    HttpEventRecord record{builtMethod, requestType, currentParam};
    observerLock.Lock(-1);
    // The count is read again after each call: observers may detach.
    for (int i = 0; i < observers.GetSize(); ++i) {
        // An observer that returns 1 has used up the event, and those behind it in the list do not
        // get it.
        if (observers[i]->OnHttpEvent(this, event, data, length, &record) == 1) break;
    }
    observerLock.Unlock();
}

void CVHttpClient::ReportPlain(int event) {
    // These events carry numbers instead of a body: the request type travels in the data pointer
    // and the parameter in the length, so observers must not read through the pointer.
    Report(event, reinterpret_cast<void*>(static_cast<intptr_t>(requestType)),
           event == kEventFirstRequest ? 0 : currentParam);
}

}  // namespace _tamor_vi
