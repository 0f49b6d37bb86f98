#pragma once
// One POST of a form the peer reads from the address's query string (no
// body, the form content type over UTF-8), answered on the main queue: the
// pages' version check and feedback. The request keeps itself until its
// answer has been handed over; cancel() drops the answer.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "vi/com/http/VHttpClient.h"

class QNaviFormRequest : public CVHttpEventObserver, public std::enable_shared_from_this<QNaviFormRequest> {
public:
    // failed: no answer (network failure, time-out, an error status); else
    // the body, possibly empty (an answer without data).
    using Done = std::function<void(bool failed, const std::string& body)>;

    // Starts the POST to url (http:// only); done runs on the main queue.
    static std::shared_ptr<QNaviFormRequest> post(const std::string& url, Done done);
    // Percent-escapes a field's key or value over UTF-8 (unreserved
    // characters kept).
    static std::string escape(const std::string& text);

    void cancel();
    ~QNaviFormRequest() override;

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    QNaviFormRequest() = default;

private:
    static constexpr size_t kMaxReply = 256 * 1024;
    void Finish(bool failed);

    _tamor_vi::CVHttpClient client_;
    Done done_;
    std::mutex lock_;
    std::string body_;
    bool overflow_ = false;
    std::atomic<bool> finished_{false}, cancelled_{false};
    std::shared_ptr<QNaviFormRequest> self_;
};
