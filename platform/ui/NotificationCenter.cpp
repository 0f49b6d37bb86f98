/*
 * Delivers a post to the matching handlers on the posting thread, with mutex_ released during the
 * calls. Post copies the matching entries, then checks and counts an entry under the lock just
 * before calling it. Removal takes the entry out of the list, marks it removed and sleeps on idle_
 * until the calls still counted are its own thread's.
 */
#include "platform/ui/NotificationCenter.h"

#include <algorithm>

namespace tamor_platform {

namespace {

// The observers this thread is calling now, innermost last: removing one of
// them must not wait for its own call.
thread_local std::vector<const void*> t_calling;

int CallsOnThisThread(const void* entry) {
    // An observer that posts its own name from inside its call is listed twice, so the result can
    // exceed 1.
    return static_cast<int>(std::count(t_calling.begin(), t_calling.end(), entry));
}

}  // namespace

NotificationCenter& NotificationCenter::Default() {
    static NotificationCenter* center = new NotificationCenter;  // lives as long as the process
    return *center;
}

NotificationCenter::Token NotificationCenter::AddObserver(const std::string& name, Observer observer) {
    return AddObserver(nullptr, name, nullptr,
                       [observer = std::move(observer)](const Notification& note) { observer(note.name); });
}

NotificationCenter::Token NotificationCenter::AddObserver(const void* owner, const std::string& name,
                                                          const void* object, Handler handler) {
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->owner = owner;
    e->object = object;
    e->handler = std::move(handler);
    std::lock_guard<std::mutex> g(mutex_);
    e->token = next_++;
    entries_.push_back(e);
    return e->token;
}

void NotificationCenter::RemoveObserver(Token token) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->token == token; });
    if (it == entries_.end()) return;
    std::shared_ptr<Entry> e = *it;
    entries_.erase(it);
    e->removed = true;
    const int own = CallsOnThisThread(e.get());
    // With running at 2 and own at 1, this sleeps until the other thread's call ends. Waiting
    // releases the lock, which Post needs to lower the count.
    idle_.wait(lock, [&] { return e->running <= own; });
}

void NotificationCenter::RemoveObserversOf(const void* owner) {
    if (!owner) return;
    std::vector<Token> tokens;
    {
        // Tokens are gathered first because RemoveObserver locks the same non-recursive mutex and
        // changes entries_.
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& e : entries_)
            if (e->owner == owner) tokens.push_back(e->token);
    }
    for (Token t : tokens) RemoveObserver(t);
}

void NotificationCenter::Post(const std::string& name) {
    Notification note;
    note.name = name;
    Post(note);
}

void NotificationCenter::Post(const std::string& name, const void* object, std::map<std::string, PlistValue> userInfo) {
    Notification note;
    note.name = name;
    note.object = object;
    note.userInfo = std::move(userInfo);
    Post(note);
}

void NotificationCenter::Post(const Notification& note) {
    // The shared pointers keep a handler alive while it removes its own entry. An observer added
    // during the calls is not in this copy and waits for a later post.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& e : entries_)
            if (e->name == note.name && (!e->object || e->object == note.object)) targets.push_back(e);
    }
    for (const auto& e : targets) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            // Check and count are one locked step: a removal either comes first and the entry is
            // skipped, or finds the call counted and waits.
            if (e->removed) continue;
            ++e->running;
        }
        t_calling.push_back(e.get());
        e->handler(note);
        t_calling.pop_back();
        {
            std::lock_guard<std::mutex> g(mutex_);
            --e->running;
        }
        idle_.notify_all();
    }
}

std::size_t NotificationCenter::ObserverCount(const std::string& name) const {
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->name == name; }));
}

}  // namespace tamor_platform
