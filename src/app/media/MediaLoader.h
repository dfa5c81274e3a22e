#pragma once

#include <QString>

#include <functional>

namespace kaleidra {

class MediaModule;

// Loads the media module once, on the first call of module(). A module that cannot
// be loaded is logged once and gives null from then on: voice, device lists and
// sounds then fail with unavailableMessage(), nothing else stops working.
class MediaLoader {
public:
    // Loads and returns the module, or null with `error` set.
    using Load = std::function<MediaModule*(QString* error)>;

    explicit MediaLoader(Load load);
    MediaLoader(const MediaLoader&) = delete;
    MediaLoader& operator=(const MediaLoader&) = delete;

    MediaModule* module();
    bool loaded() const { return module_ != nullptr; }

    // What the player is told when the module is missing or broken.
    static QString unavailableMessage();

    // The shared module `fileName` in `directory` (defaultDirectory(): beside the
    // application module; the installed program keeps both in one folder).
    static Load fromLibrary(QString directory, QString fileName = defaultFileName());
    static QString defaultDirectory();
    static QString defaultFileName();

private:
    Load load_;
    MediaModule* module_ = nullptr;
    bool tried_ = false;
};

}  // namespace kaleidra
