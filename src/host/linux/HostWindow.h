#pragma once

#include <QElapsedTimer>
#include <QWidget>

namespace kaleidra {

// The one top-level window of the program. It stays hidden until its first frame
// has been rendered, so the player never sees an empty window.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kWindowClass = "LUMEN_RUNNER_WIN32_WINDOW";

    explicit HostWindow(const QElapsedTimer& sinceProcessStart);

    void showWhenFirstFrameReady();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyClassHint();

    const QElapsedTimer& sinceProcessStart_;
    bool firstFramePainted_ = false;
};

}  // namespace kaleidra
