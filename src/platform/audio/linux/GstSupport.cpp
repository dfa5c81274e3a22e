/*
 * Shared GStreamer helpers: initialisation with an error text, formatting of error messages, and
 * BusRelay. BusRelay installs a synchronous bus handler that copies each message across to a Qt
 * object's thread. The relay and the sync handler share one mutex-guarded target pointer. The
 * destructor clears it, so no new handler call is queued and already-queued calls find it null and
 * skip.
 */
#include "GstSupport.h"

#include <optional>

namespace kaleidra::gstsupport {

std::optional<QString> ensureInitialized() {
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error)) return std::nullopt;
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("GStreamer could not start");
    g_clear_error(&error);
    return text;
}

QString errorText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    // The debug string is parsed only to be freed; the text carries just the element name and the
    // error message.
    gst_message_parse_error(message, &error, &debug);
    QString text = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + QStringLiteral(": ") +
                   (error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"));
    g_clear_error(&error);
    g_free(debug);
    return text;
}

BusRelay::BusRelay(GstBus* bus, QObject* target, Handler handler)
    : bus_(GST_BUS(gst_object_ref(bus))), shared_(std::make_shared<Shared>()) {
    shared_->target = target;
    shared_->handler = std::move(handler);
    // The heap-held shared_ptr is the bus's own reference to the shared state, so a message being
    // handled on a streaming thread keeps it alive even while the relay is destroyed.
    handle_ = new std::shared_ptr<Shared>(shared_);
    gst_bus_set_sync_handler(
        bus_, &BusRelay::onMessage, handle_, [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
}

BusRelay::~BusRelay() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->target = nullptr;
    }
    gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
    gst_object_unref(bus_);
}

GstBusSyncReply BusRelay::onMessage(GstBus*, GstMessage* message, gpointer data) {
    // The mutex keeps the destructor from clearing the target between this check and the queued
    // call.
    std::shared_ptr<Shared> shared = *static_cast<std::shared_ptr<Shared>*>(data);
    std::lock_guard lock(shared->mutex);
    if (shared->target) {
        std::shared_ptr<GstMessage> held(gst_message_ref(message), [](GstMessage* m) { gst_message_unref(m); });
        QMetaObject::invokeMethod(
            shared->target,
            [shared, held] {
                if (shared->target) shared->handler(held.get());
            },
            Qt::QueuedConnection);
    }
    // A dropped message is ours to release; kept, it holds its source element and the pipeline alive.
    gst_message_unref(message);
    // Dropping means no message ever reaches the bus queue, so gst_bus_pop finds nothing on a bus
    // with a relay.
    return GST_BUS_DROP;
}

}  // namespace kaleidra::gstsupport
