#pragma once

#include "platform/DeepLinkSource.h"

namespace kaleidra {

// Test deep-link facility: a settable start link (or failure) and links pushed by hand.
class FakeDeepLinkSource final : public QObject, public DeepLinkSource {
    Q_OBJECT
public:
    using QObject::QObject;

    void initialLink(QObject* context, InitialLink done) override;
    EventSource<QString>& links() override { return links_; }
    EventSource<QString>& errors() override { return errors_; }

    std::optional<QString> startLink;
    QString startError;

private:
    EventSource<QString> links_;
    EventSource<QString> errors_;
};

}  // namespace kaleidra
