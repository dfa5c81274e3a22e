/*
 * Loads the media shared module at most once and on demand. module() runs the Load function on its
 * first call and caches the result, including null. A failure is logged once. fromLibrary builds
 * the usual Load: it opens the library from defaultDirectory() and defaultFileName(), resolves the
 * exported entry function and calls it. A library that produced no module is deleted. A library
 * that produced one is kept for the rest of the process.
 */
#include "MediaLoader.h"

#include "MediaModule.h"
#include "core/common/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace kaleidra {

MediaLoader::MediaLoader(Load load) : load_(std::move(load)) {}

MediaModule* MediaLoader::module() {
    // Only the first call loads. Later calls return the cached pointer, null after a failure,
    // without trying again.
    if (tried_) return module_;
    tried_ = true;
    QString error;
    // An empty Load gives null with no error text, which is logged as "unknown error".
    module_ = load_ ? load_(&error) : nullptr;
    if (!module_) {
        klog(QStringLiteral("[Media] Voice and audio module could not be loaded: ") +
             (error.isEmpty() ? QStringLiteral("unknown error") : error));
    }
    return module_;
}

QString MediaLoader::unavailableMessage() {
    return QStringLiteral(
        "No se pudo cargar el módulo de voz y sonido del programa. La voz, los dispositivos de audio y los "
        "sonidos no están disponibles; reinstala el programa para recuperarlos.");
}

MediaLoader::Load MediaLoader::fromLibrary(QString directory, QString fileName) {
    return [directory = std::move(directory), fileName = std::move(fileName)](QString* error) -> MediaModule* {
        const QString path = QDir(directory).filePath(fileName);
        // Kept loaded for the life of the process: objects made by the module live as long.
        auto* library = new QLibrary(path);
        // All symbols are resolved when the library loads, so a missing dependency fails here
        // rather than on a later call into the module.
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        auto entry = reinterpret_cast<MediaModuleEntry>(library->resolve(kMediaModuleEntry));
        MediaModule* module = entry ? entry() : nullptr;
        if (!module) {
            if (error) {
                *error = entry ? QStringLiteral("%1: no module returned").arg(path) : library->errorString();
            }
            // The library is deleted only on this path, so its code can be unloaded only when it
            // made no object.
            delete library;  // only unloads what never made anything
            return nullptr;
        }
        klog(QStringLiteral("[Media] Voice and audio module loaded: ") + path);
        return module;
    };
}

QString MediaLoader::defaultDirectory() {
#if defined(Q_OS_UNIX)
    // The folder of the application module itself: the build tree keeps the program
    // elsewhere, the installed package beside it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&MediaLoader::defaultDirectory), &info) && info.dli_fname) {
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    }
#endif
    // Used on platforms without dladdr, and when dladdr cannot name the file.
    return QCoreApplication::applicationDirPath();
}

QString MediaLoader::defaultFileName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("kaleidra_media.dll");
#else
    return QStringLiteral("libkaleidra_media.so");
#endif
}

}  // namespace kaleidra
