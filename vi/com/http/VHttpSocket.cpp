#include "vi/com/http/VHttpSocket.h"

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

const char kCancelKey[] = "default_cancel_key";

const unsigned short* SocketName(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

}  // namespace

CVHttpSocket::CVHttpSocket()
    : code(kIdle),
      callback(nullptr),
      context(nullptr),
      pendingRequest(nullptr),
      cancelled(0),
      currentRequest(nullptr),
      sendBuffer(nullptr),
      sent(0),
      receiveBuffer(nullptr),
      keepAlive(0),
      attachSerial(0),
      cancelSerial(0) {
    // Both locks exist from the start: triggers may be queued before the
    // socket is registered.
    lock.Create(SocketName(u"http_socket"));
    actionLock.Create(SocketName(u"action_mutex"));
}

CVHttpSocket::~CVHttpSocket() {
    VDelete(pendingRequest.exchange(nullptr));
    VDelete(currentRequest);
    VFREE(sendBuffer);
    VFREE(receiveBuffer);
}

const char* CVHttpSocket::CancelKey() { return kCancelKey; }

int CVHttpSocket::Register() {
    lock.Create(SocketName(u"http_socket"));
    socket.SetTickCallback(this, &CVHttpSocket::TickProc);
    return VRegisterSocket(&socket);
}

int CVHttpSocket::Release() { return VReleaseSocket(&socket); }

void CVHttpSocket::SetCallback(VHttpSocketCallback cb, void* ctx) {
    callback = cb;
    context = ctx;
}

int CVHttpSocket::AttachRequest(CVHttpRequestBase* request) {
    CVHttpRequestBase* copy = request ? request->Clone() : nullptr;
    if (!copy) return 0;
    VDelete(pendingRequest.exchange(copy));
    ++attachSerial;
    cancelled = 0;
    code = kAttached;
    // The request starts at the worker's next pass.
    CVSocketMan::GetInstance()->Wake();
    return 1;
}

void CVHttpSocket::QueueUrl(const CVString& url) {
    actionLock.Lock(-1);
    bool waiting = actions.GetSize() == 1 && actions[0].Compare(kCancelKey) != 0;
    if (!waiting) actions.Add(url);
    actionLock.Unlock();
    CVSocketMan::GetInstance()->Wake();
}

void CVHttpSocket::Cancel(const CVString& key) {
    cancelled = 1;
    if (key.IsEmpty()) return;
    actionLock.Lock(-1);
    actions.RemoveAll();
    actions.Add(CVString(kCancelKey));
    cancelSerial = attachSerial.load();
    actionLock.Unlock();
    CVSocketMan::GetInstance()->Wake();
}

int CVHttpSocket::IsBusy() {
    if (pendingRequest.load()) return 1;
    int c = code;
    return !cancelled && c >= kAttached && c <= kComplete ? 1 : 0;
}

void CVHttpSocket::TickProc(void* self) { static_cast<CVHttpSocket*>(self)->Tick(); }

void CVHttpSocket::EventProc(void* self) { static_cast<CVHttpSocket*>(self)->OnSocketEvent(); }

void CVHttpSocket::Tick() {
    CVArray<CVString> todo;
    actionLock.Lock(-1);
    todo.Copy(actions);
    actions.RemoveAll();
    unsigned cancelledAt = cancelSerial;
    actionLock.Unlock();

    if (todo.GetSize() == 0) {
        // A request attached without a trigger starts here.
        StartNext();
        return;
    }
    for (int i = 0; i < todo.GetSize(); ++i) {
        if (todo[i].Compare(kCancelKey) == 0) {
            // A request attached after the cancel (the client may build the
            // next one while the key waits here) is not the one withdrawn:
            // closing now would cut it off after it was sent.
            if (attachSerial.load() != cancelledAt) continue;
            lock.Lock(-1);
            socket.RequestClose();
            lock.Unlock();
            if (!pendingRequest.load()) code = kIdle;
            cancelled = 0;
            continue;
        }
        // One trigger starts the next request; the rest are redundant.
        StartNext();
        return;
    }
}

void CVHttpSocket::StartNext() {
    if (callback) callback(context, this, kPhaseAttach);
    CVHttpRequestBase* next = pendingRequest.exchange(nullptr);
    if (!next) return;
    VDelete(currentRequest);
    currentRequest = next;
    sent = 0;
    response.Reset();
    lock.Lock(-1);
    socket.RequestClose();
    socket.RequestCreate(this, &CVHttpSocket::EventProc);
    socket.RequestConnect(currentRequest->host, currentRequest->port);
    code = kConnecting;
    lock.Unlock();
}

bool CVHttpSocket::Stopped() { return cancelled.load() || pendingRequest.load() != nullptr; }

bool CVHttpSocket::Report(int newCode) {
    code = newCode;
    if (callback) callback(context, this, kPhaseCode);
    return !Stopped();
}

void CVHttpSocket::OnSocketEvent() {
    // Events of a connection that is being replaced, closed or abandoned
    // are not this request's.
    if (!callback || !context || socket.IsClosing() || Stopped() || !currentRequest) return;
    switch (socket.GetState()) {
        case CVSocket::kConnected:
            socket.MarkProgress();
            if (Report(kConnected)) SendNext();
            break;
        case CVSocket::kSent:
            SendNext();
            break;
        case CVSocket::kDataReady:
            Receive();
            break;
        case CVSocket::kConnectFailed:
            Report(kConnectFailed);
            break;
        case CVSocket::kConnectTimedOut:
            Report(kConnectTimedOut);
            break;
        case CVSocket::kReceiveEnded:
            Report(kReceiveFailed);
            break;
        case CVSocket::kReceiveTimedOut:
            Report(kReceiveTimedOut);
            break;
        case CVSocket::kSendTimedOut:
            Report(kSendTimedOut);
            break;
        default:
            break;
    }
}

void CVHttpSocket::SendNext() {
    int size = currentRequest->GetSize();
    if (size < 0) {
        // A body too large to describe cannot be sent.
        Report(kSendFailed);
        return;
    }
    if (sent >= size) {
        Receive();
        return;
    }
    if (!sendBuffer) {
        sendBuffer = static_cast<unsigned char*>(VMALLOC(kSendPiece));
        if (!sendBuffer) {
            Report(kOutOfMemory);
            return;
        }
    }
    int n = currentRequest->Read(sendBuffer, sent, kSendPiece);
    if (n < 1) {
        // A file part that can no longer be read: the request cannot go out
        // with the length it announced.
        Report(kSendFailed);
        return;
    }
    lock.Lock(-1);
    int result = socket.Send(sendBuffer, n);
    lock.Unlock();
    if (result < 1) {
        Report(kSendFailed);
        return;
    }
    sent += result;
}

void CVHttpSocket::Receive() {
    if (!receiveBuffer) {
        receiveBuffer = static_cast<unsigned char*>(VMALLOC(kReceivePiece));
        if (!receiveBuffer) {
            Report(kOutOfMemory);
            return;
        }
    }
    lock.Lock(-1);
    int n = socket.Receive(receiveBuffer, kReceivePiece);
    lock.Unlock();
    if (n == -2) return;

    int hadStatus = response.statusLineDone;
    int hadHeaders = response.headerDone;
    int hadBody = response.received;
    bool closed = false;
    if (n < 1) {
        // A body that runs until the peer closes ends here; any other close
        // or error cuts the answer short.
        if (!(n == 0 && response.EndOfStream() && response.IsComplete())) {
            Report(kReceiveFailed);
            return;
        }
        closed = true;
    } else {
        int r = response.Parse(receiveBuffer, n);
        if (r == VHttpResponse::kOutOfMemory) {
            Report(kOutOfMemory);
            return;
        }
        if (r < 0) {
            Report(kMalformed);
            return;
        }
    }

    // Each part of the head is a step: a head that never ends is timed out
    // however its bytes trickle in, an answer that thinks after its head is not.
    if (response.statusLineDone && !hadStatus) socket.MarkProgress();
    if (response.headerDone && !hadHeaders) socket.MarkProgress();
    if (response.statusLineDone && !hadStatus && !Report(kStatusLine)) return;
    if (response.headerDone && !hadHeaders) {
        CVString range, name("Content-Range"), value;
        bool ignored = currentRequest->GetHeader(CVString("Range"), range) && !response.GetHeader(name, value) &&
                       (response.statusCode == 200 || response.statusCode == 400);
        if (!Report(ignored ? kRangeIgnored : kHeaders)) return;
    }
    if (response.IsComplete()) {
        CVString name("Connection"), value;
        bool close = response.GetHeader(name, value) && value.CompareNoCase(CVString("close")) == 0;
        // A server that sent more than its answer cannot be trusted with the
        // next request on this connection.
        if (keepAlive && !close && !closed && !response.excess && !response.IsCloseDelimited()) {
            lock.Lock(-1);
            socket.SetState(CVSocket::kKeptAlive);
            lock.Unlock();
        }
        Report(kComplete);
    } else if (response.received > hadBody) {
        Report(kBody);
    }
}

}  // namespace _tamor_vi
