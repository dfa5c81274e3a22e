#pragma once

#include "platform/notify/DesktopNotifier.h"

#include <QList>

namespace kaleidra {

// Records the notifications it is asked to show.
class FakeDesktopNotifier final : public DesktopNotifier {
public:
    struct Shown {
        QString title;
        QString body;
        bool silent = false;
        bool operator==(const Shown&) const = default;
    };
    void show(const QString& title, const QString& body, bool silent) override {
        shown.append({title, body, silent});
    }
    QList<Shown> shown;
};

}  // namespace kaleidra
