/*
 * Turns showing, placing and naming one secondary window into channel calls to its stored id, and
 * converts a frame rectangle to and from the JSON text that setFrame sends as its argument.
 */
#include "WindowController.h"

#include "core/common/JsonRead.h"
#include "core/ipc/WindowSurface.h"

namespace kaleidra {

namespace {
// An empty callback is replaced with one that does nothing, so the channel always receives
// something it can call.
WindowChannel::ResultCallback orNothing(WindowChannel::ResultCallback done) {
    return done ? std::move(done) : [](WindowCallOutcome) {};
}
}  // namespace

void WindowController::show(QObject* context, WindowChannel::ResultCallback done) {
    channel_.invokeMethod(window_, ipc::kShowMethod, QString(), context, orNothing(std::move(done)));
}

void WindowController::setFrame(const QRect& frame, QObject* context, WindowChannel::ResultCallback done) {
    channel_.invokeMethod(window_, ipc::kSetFrameMethod, frameArgument(frame), context, orNothing(std::move(done)));
}

void WindowController::setTitle(const QString& title, QObject* context, WindowChannel::ResultCallback done) {
    channel_.invokeMethod(window_, ipc::kSetTitleMethod, title, context, orNothing(std::move(done)));
}

QString WindowController::frameArgument(const QRect& frame) {
    // OrderedJson keeps the keys in insertion order: QRect(10,20,300,200) gives
    // {"x":10,"y":20,"width":300,"height":200}.
    json::OrderedJson object;
    object["x"] = frame.x();
    object["y"] = frame.y();
    object["width"] = frame.width();
    object["height"] = frame.height();
    return json::fromStd(json::dump(object));
}

std::optional<QRect> WindowController::parseFrame(const QString& argument) {
    const auto object = json::parseObject(json::toStd(argument));
    if (!object) return std::nullopt;
    int values[4];
    const char* names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto it = object->find(names[i]);
        if (it == object->end() || !it->is_number_integer()) return std::nullopt;
        const auto value = it->get<qint64>();
        // Each field must be an integer within ±100000, so the cast to int below cannot lose
        // value.
        if (value < -100000 || value > 100000) return std::nullopt;
        values[i] = static_cast<int>(value);
    }
    // A zero or negative size is refused; for example, a width of 0 gives nullopt.
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

}  // namespace kaleidra
