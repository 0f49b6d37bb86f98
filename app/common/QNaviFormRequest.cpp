/*
 * Sends one POST and hands over at most one answer. Events gather the reply in body_ under lock_;
 * a terminal event, or a start that fails, leads to Finish, which posts the answer to the main
 * queue. The request owns itself through self_ until that block has run.
 */
#include "app/common/QNaviFormRequest.h"

#include "platform/dispatch/MainQueue.h"

using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace {
// The request engine's default.
constexpr int kTimeoutMs = 30000;
}  // namespace

// Works on bytes, so a character of two UTF-8 bytes becomes two escapes, C3 A9 giving %C3%A9, and
// a space becomes %20. The unsigned type keeps c >> 4 within the sixteen digits for bytes above
// 127.
std::string QNaviFormRequest::escape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::shared_ptr<QNaviFormRequest> QNaviFormRequest::post(const std::string& url, Done done) {
    auto r = std::make_shared<QNaviFormRequest>();
    r->done_ = std::move(done);
    // Set before the request starts, because the answer may arrive before post returns.
    r->self_ = r;
    r->client_.Init(1, 16 * 1024);
    r->client_.SetUseGzip(0);
    r->client_.SetKeepAlive(0);
    r->client_.SetTimeOut(kTimeoutMs);
    r->client_.SetUseRelay(0);
    r->client_.SetMaxBodySize(static_cast<int>(kMaxReply));
    r->client_.AttachHttpEventObserver(r.get());
    r->client_.AddHeader(CVString("Content-Type"), CVString("application/x-www-form-urlencoded; charset=utf-8"));
    CVHttpClient::StartSocketManager();
    if (!r->client_.RequestPost(CVString(url.c_str()), 1)) r->Finish(true);
    return r;
}

QNaviFormRequest::~QNaviFormRequest() {
    // Detached first, so that cancelling cannot call back into an object being destroyed.
    client_.DetachHttpEventObserver(this);
    client_.CancelRequest();
    client_.UnInit();
}

void QNaviFormRequest::cancel() { cancelled_ = true; }

int QNaviFormRequest::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length, const HttpEventRecord*) {
    if (client != &client_) return 0;
    if ((eventId == CVHttpClient::kEventData || eventId == CVHttpClient::kEventComplete) && data && length > 0) {
        std::lock_guard<std::mutex> g(lock_);
        // A piece that would pass the limit is left out whole and marks the reply as failed, even
        // if later pieces would fit.
        if (body_.size() + static_cast<size_t>(length) <= kMaxReply)
            body_.append(static_cast<const char*>(data), static_cast<size_t>(length));
        else
            overflow_ = true;
    }
    if (!CVHttpClient::IsTerminalEvent(eventId)) return 0;
    const int status = client_.GetResponseCode();
    bool failed = eventId != CVHttpClient::kEventComplete || status < 200 || status > 299;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A flood is no answer.
        if (overflow_) failed = true;
    }
    Finish(failed);
    return 0;
}

void QNaviFormRequest::Finish(bool failed) {
    // The first caller wins; a later terminal event changes nothing.
    if (finished_.exchange(true)) return;
    std::string body;
    {
        std::lock_guard<std::mutex> g(lock_);
        body = body_;
    }
    // Only the block holds the request from here: it ends on the main
    // thread, where the client may be taken down (its release waits for
    // this worker's pass), never on this worker.
    tamor_platform::MainQueue::Async([self = self_, failed, body] {
        // Checked at delivery, so a cancel() made while the block is still waiting also drops the
        // answer.
        if (!self->cancelled_ && self->done_) self->done_(failed, body);
        self->done_ = nullptr;
        self->self_.reset();
    });
}
