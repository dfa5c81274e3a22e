#pragma once

#include <gst/gst.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kaleidra::gstsupport {

// Initialises GStreamer once for the process; an error text when it cannot be.
std::optional<QString> ensureInitialized();

// The text of an error message ("element: message").
QString errorText(GstMessage* message);

// Owning pointers for GStreamer objects.
struct ObjectUnref {
    void operator()(gpointer object) const { if (object) gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;

// Forwards the messages of a bus, posted on GStreamer's own threads, to `handler`
// on the thread of `target`. Destroying the relay (on the target's thread) stops
// it: no handler runs afterwards, also for messages already on their way.
class BusRelay {
public:
    using Handler = std::function<void(GstMessage*)>;
    BusRelay(GstBus* bus, QObject* target, Handler handler);
    ~BusRelay();
    BusRelay(const BusRelay&) = delete;
    BusRelay& operator=(const BusRelay&) = delete;

private:
    struct Shared {
        std::mutex mutex;
        QObject* target = nullptr;
        Handler handler;
    };
    static GstBusSyncReply onMessage(GstBus* bus, GstMessage* message, gpointer data);

    GstBus* bus_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Shared>* handle_;  // what the sync handler holds
};

}  // namespace kaleidra::gstsupport
