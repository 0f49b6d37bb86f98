#pragma once
// The application's notification centre: broadcasts by name, with an
// optional sending object and user information. Thread-safe: any thread may post, add or remove, and
// the observers of a name are called in the order they were added on the
// posting thread (speech, voice and statistics threads post too), never
// under a lock of the centre, so an observer may post, add or remove in
// turn.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tamor_platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    // Property-list values, as the stores hold them; anything else goes in
    // as an opaque object (PlistValue::Object).
    std::map<std::string, PlistValue> userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const std::string& name)>;
    using Handler = std::function<void(const Notification& note)>;
    using Token = unsigned long;

    // The process's centre.
    static NotificationCenter& Default();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls observer for every later post of name; the token removes it.
    Token AddObserver(const std::string& name, Observer observer);
    // After this returns the observer is not called again, and no call of it
    // is running on another thread (a call on the calling thread, from
    // which an observer removes itself, goes on to its end). Unknown tokens
    // are ignored.
    void RemoveObserver(Token token);
    // Calls the observers of name in turn on this thread.
    void Post(const std::string& name);

    // Calls handler for later posts of name whose object is `object` (any
    // object when null). owner groups observers for RemoveObserversOf.
    Token AddObserver(const void* owner, const std::string& name, const void* object, Handler handler);
    // Removes every observer that owner added, as RemoveObserver does.
    void RemoveObserversOf(const void* owner);
    void Post(const Notification& note);
    void Post(const std::string& name, const void* object, std::map<std::string, PlistValue> userInfo = {});

    // Observers currently registered for name.
    std::size_t ObserverCount(const std::string& name) const;

private:
    struct Entry {
        Token token = 0;
        std::string name;
        const void* owner = nullptr;
        const void* object = nullptr;
        Handler handler;
        bool removed = false;  // under the centre's lock
        int running = 0;       // calls in progress, under the centre's lock
    };

    mutable std::mutex mutex_;
    std::condition_variable idle_;  // a call of some observer ended
    std::vector<std::shared_ptr<Entry>> entries_;
    Token next_ = 1;
};

}  // namespace tamor_platform
