#include "DeferredDelivery.h"

#include <QMetaObject>
#include <QObject>

#include <deque>

namespace kaleidra {

namespace {
struct Queue {
    std::deque<std::function<void()>> items;
    bool flushPosted = false;
    QObject* anchor = nullptr;  // lives on this thread for the queued flush

    void postFlush() {
        flushPosted = true;
        QMetaObject::invokeMethod(anchor, [this] { flush(); }, Qt::QueuedConnection);
    }

    void flush() {
        flushPosted = false;
        // Only what was queued before this flush: later deliveries wait for the next
        // one, so a listener that keeps publishing cannot starve the event loop.
        size_t count = items.size();
        while (count-- > 0 && !items.empty()) {
            std::function<void()> item = std::move(items.front());
            items.pop_front();
            item();
        }
        if (!items.empty() && !flushPosted) postFlush();
    }
};

Queue& queue() {
    // Intentionally never destroyed: deliveries may be deferred during shutdown.
    thread_local Queue* q = [] {
        auto* created = new Queue;
        created->anchor = new QObject;
        return created;
    }();
    return *q;
}
}  // namespace

void DeferredDelivery::defer(std::function<void()> delivery) {
    Queue& q = queue();
    q.items.push_back(std::move(delivery));
    if (!q.flushPosted) q.postFlush();
}

}  // namespace kaleidra
