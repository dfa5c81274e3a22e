#pragma once

#include <QRegion>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaleidra {

// The overlay's window image covers the whole virtual desktop, yet X shows only the
// pixels inside the window's bounding shape (the panel). A repaint of the whole window
// (first show, resize) touches every page of the image, so all of it stays resident
// (8 MiB at 1920x1080) though most of it is never seen. This finds the pages painted
// since the last call whose pixels all lie outside the shape: the caller drops them,
// and they read back as zero — transparent, as they were.
class HiddenPixelPages {
public:
    struct Image {
        std::uintptr_t address = 0;  // of the first pixel; pages are counted from address 0
        std::size_t bytesPerLine = 0;
        int width = 0;
        int height = 0;
        int bytesPerPixel = 4;
        std::size_t pageSize = 4096;
    };
    // Offsets from the first pixel, page-aligned in memory.
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    // Pixels (image coordinates) written since the last take().
    void painted(const QRegion& region) { painted_ += region; }
    bool pending() const { return !painted_.isEmpty(); }

    // The painted pages with no pixel inside `shape`, merged; forgets what was painted.
    std::vector<Range> take(const Image& image, const QRegion& shape);

private:
    QRegion painted_;
};

}  // namespace kaleidra
