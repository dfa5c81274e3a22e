#pragma once

#include <QString>

#include <optional>

namespace kaleidra {

// Hands a verified update to the system: on Windows the installer is started
// detached with its unattended switches, on Linux the package goes to the
// desktop's package installer. Never called for an artefact that failed its check.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;

    // None once started; otherwise why it could not be started.
    virtual std::optional<QString> start(const QString& path) = 0;
};

// Ends the program with an exit code.
class ProcessExit {
public:
    virtual ~ProcessExit() = default;
    virtual void exit(int code) = 0;
};

}  // namespace kaleidra
