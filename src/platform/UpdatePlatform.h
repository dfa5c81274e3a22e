#pragma once

class QObject;

namespace kaleidra {

class ArtefactVerifier;
class InstallerLauncher;
class ProcessExit;

// The update's platform pieces for the platform being built; owned by `parent`.
namespace platform {

ArtefactVerifier* createArtefactVerifier(QObject* parent);
InstallerLauncher* createInstallerLauncher(QObject* parent);
ProcessExit* createProcessExit(QObject* parent);

}  // namespace platform
}  // namespace kaleidra
