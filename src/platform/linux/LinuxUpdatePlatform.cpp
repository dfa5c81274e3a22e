/*
 * Builds the Linux update helpers: a libsodium verifier holding the build's public key, the
 * desktop package installer with the configured command, and an exit that leaves the event loop.
 */
#include "platform/UpdatePlatform.h"

#include "DesktopPackageInstaller.h"
#include "SodiumArtefactVerifier.h"

namespace kaleidra::platform {

ArtefactVerifier* createArtefactVerifier(QObject* parent) {
    return new SodiumArtefactVerifier(SodiumArtefactVerifier::buildPublicKey(), parent);
}

InstallerLauncher* createInstallerLauncher(QObject* parent) {
    return new DesktopPackageInstaller(DesktopPackageInstaller::configuredCommand(), parent);
}

ProcessExit* createProcessExit(QObject* parent) { return new EventLoopExit(parent); }

}  // namespace kaleidra::platform
