#pragma once

#include "platform/DeepLinkSource.h"

namespace kaleidra {

// On Linux the desktop starts the program with the link as an argument (the
// .desktop file's scheme handler); the start-up arguments are examined by
// DeepLinkService::handleCommandLineArgs, so this source has no start link of its
// own. A second copy exits at once, so no link arrives while the program runs.
class LinuxDeepLinkSource final : public QObject, public DeepLinkSource {
    Q_OBJECT
public:
    using QObject::QObject;

    void initialLink(QObject* context, InitialLink done) override;
    EventSource<QString>& links() override { return links_; }
    EventSource<QString>& errors() override { return errors_; }

private:
    EventSource<QString> links_;
    EventSource<QString> errors_;
};

}  // namespace kaleidra
