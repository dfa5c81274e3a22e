/*
 * Works out which memory pages of a window image were painted since the last take() yet hold no
 * pixel inside the visible shape, so the caller can drop them. painted() only adds to a pending
 * region. take() clips that region to the image, resets it, marks every whole page that a painted
 * row span touches, then asks showsAnything() about each marked page. Pages showing nothing come
 * back as byte ranges from the first pixel, with neighbouring pages merged into one range.
 */
#include "platform/overlay/HiddenPixelPages.h"

#include <algorithm>

namespace kaleidra {

namespace {

// Whether any pixel stored in the bytes [begin, end) of the image is inside `shape`.
bool showsAnything(const HiddenPixelPages::Image& image, const QRegion& shape, std::size_t begin, std::size_t end) {
    // The last page may reach past the image's last row, so the row index is clamped to height -
    // 1.
    const std::size_t lastRow = std::min((end - 1) / image.bytesPerLine, std::size_t(image.height - 1));
    for (std::size_t y = begin / image.bytesPerLine; y <= lastRow; ++y) {
        const std::size_t rowStart = y * image.bytesPerLine;
        const std::size_t from = std::max(begin, rowStart) - rowStart;
        const std::size_t to = std::min(end, rowStart + image.bytesPerLine) - rowStart;
        // `left` rounds down and `right` rounds up, so a pixel split across a page boundary counts
        // for both pages. The clamp to width skips padding bytes at the end of a row. Example:
        // with 4 bytes per pixel and 7680 bytes per line, bytes [4096, 8192) give pixels
        // 1024..1919 of row 0 and pixels 0..127 of row 1.
        const int left = int(from / image.bytesPerPixel);
        const int right = std::min(image.width, int((to + image.bytesPerPixel - 1) / image.bytesPerPixel));
        if (left < right && shape.intersects(QRect(left, int(y), right - left, 1))) return true;
    }
    return false;
}

}  // namespace

std::vector<HiddenPixelPages::Range> HiddenPixelPages::take(const Image& image, const QRegion& shape) {
    // The pending region is cleared before the early returns, so a call that finds nothing still
    // forgets what was painted.
    const QRegion painted = painted_ & QRect(0, 0, image.width, image.height);
    painted_ = QRegion();
    std::vector<Range> ranges;
    if (painted.isEmpty() || image.bytesPerLine == 0 || image.pageSize == 0 || image.bytesPerPixel <= 0) return ranges;
    const std::size_t page = image.pageSize;
    const std::size_t size = image.bytesPerLine * std::size_t(image.height);
    // Only whole pages of the image: the memory around it is not ours to drop.
    const std::size_t firstPage = (image.address + page - 1) / page;
    const std::size_t endPage = (image.address + size) / page;
    if (endPage <= firstPage) return ranges;

    // One flag per whole page of the image. Painted bytes that fall only in the partial pages at
    // either end mark nothing.
    std::vector<bool> touched(endPage - firstPage, false);
    for (const QRect& r : painted) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const std::size_t start = image.address + std::size_t(y) * image.bytesPerLine +
                                      std::size_t(r.left()) * image.bytesPerPixel;
            const std::size_t stop = start + std::size_t(r.width()) * image.bytesPerPixel;
            const std::size_t from = std::max(start / page, firstPage);
            // `(stop - 1) / page + 1` is the page after the one holding the span's last byte,
            // which makes the page range end-exclusive.
            const std::size_t to = std::min((stop - 1) / page + 1, endPage);
            for (std::size_t p = from; p < to; ++p) touched[p - firstPage] = true;
        }
    }
    for (std::size_t p = firstPage; p < endPage; ++p) {
        if (!touched[p - firstPage]) continue;
        const std::size_t begin = p * page - image.address;
        if (showsAnything(image, shape, begin, begin + page)) continue;
        // A page that directly follows the previous range extends it. Offsets 2048 and 6144 become
        // one range {2048, 10240}.
        if (!ranges.empty() && ranges.back().end == begin) {
            ranges.back().end += page;
        } else {
            ranges.push_back({begin, begin + page});
        }
    }
    return ranges;
}

}  // namespace kaleidra
