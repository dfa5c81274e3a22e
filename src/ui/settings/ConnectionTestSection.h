#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kaleidra {

class SelfTestProgress;

// "Comprobar conexión": runs the self-test, shows a line per step as it goes and
// the verdict at the end, and copies the report (for the bug report) with one click.
class ConnectionTestSection final : public QWidget {
    Q_OBJECT
public:
    // `test` runs here or mirrors a check run by the main window.
    explicit ConnectionTestSection(SelfTestProgress& test, QWidget* parent = nullptr);

    QPushButton* runButton() const { return run_; }
    QPushButton* copyButton() const { return copy_; }
    QLabel* verdictLabel() const { return verdict_; }
    QStringList shownLines() const;

signals:
    // The report went to the clipboard.
    void reportCopied(const QString& report);

private:
    void refresh();

    SelfTestProgress& test_;
    QPushButton* run_;
    QVBoxLayout* linesBox_;
    QList<QLabel*> lines_;
    QLabel* verdict_;
    QPushButton* copy_;
};

}  // namespace kaleidra
