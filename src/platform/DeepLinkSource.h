#pragma once

#include "core/common/EventSource.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

// The platform's way of handing "tessarine://" links to the program: the link it
// was started with, and links that arrive while it runs.
class DeepLinkSource {
public:
    // link: the start link, if any; error: non-empty when asking failed.
    using InitialLink = std::function<void(std::optional<QString> link, QString error)>;

    virtual ~DeepLinkSource() = default;

    // Completes later, never inside the call, and not at all once `context` is gone.
    virtual void initialLink(QObject* context, InitialLink done) = 0;
    virtual EventSource<QString>& links() = 0;
    virtual EventSource<QString>& errors() = 0;
};

}  // namespace kaleidra
