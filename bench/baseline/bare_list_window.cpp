// The yardstick for the program's start-up, memory and idle CPU: a plain Qt
// Widgets window of the program's size holding a list of 1,000 chat-like rows.
// With KALEIDRA_REPORT_FIRST_FRAME set it prints, as the program does, the
// monotonic clock at its first painted frame.
#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>

namespace {

class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (painted_ || !isVisible()) return;
        painted_ = true;
        if (!qEnvironmentVariableIsSet("KALEIDRA_REPORT_FIRST_FRAME")) return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "first-frame-clock-ns %lld\n",
                     static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
        std::fflush(stderr);
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    QStringList lines;
    lines.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        lines.append(QStringLiteral("[CNP] Ana_Garcia: Control de tráfico en la rotonda norte, línea %1").arg(i));
    }
    QStringListModel model(lines);
    Window window;
    window.setWindowTitle(QStringLiteral("bare"));
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListView(&window);
    list->setModel(&model);
    layout->addWidget(list);
    window.resize(1280, 720);
    window.show();
    list->scrollToBottom();
    return QApplication::exec();
}
