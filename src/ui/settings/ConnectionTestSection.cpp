/*
 * Shows the progress of a SelfTestProgress. A run button starts it, a copy button puts its report
 * on the clipboard, and the section shows one label per step plus a verdict. refresh runs once at
 * construction and again on every progress signal. It resizes the label list to match the test's
 * lines, then sets each line's text, colour and visibility and the verdict's tone. The test is
 * held by reference and must outlive the section.
 */
#include "ui/settings/ConnectionTestSection.h"

#include "core/selftest/SelfTestProgress.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// Passed and Failed each get their own colour, and every other state shares a third, neutral one.
QColor colourOf(SelfTestState state) {
    switch (state) {
    case SelfTestState::Passed: return QColor(0x4C, 0xAF, 0x50);
    case SelfTestState::Failed: return QColor(0xFF, 0x52, 0x52);
    default: return QColor(0x9E, 0x9E, 0x9E);
    }
}
}  // namespace

ConnectionTestSection::ConnectionTestSection(SelfTestProgress& test, QWidget* parent)
    : QWidget(parent), test_(test) {
    setAccessibleName(QStringLiteral("Comprobar conexión"));
    auto* column = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout();
    run_ = new QPushButton(QStringLiteral("Comprobar conexión"), this);
    run_->setAccessibleName(QStringLiteral("Comprobar conexión"));
    run_->setToolTip(QStringLiteral("Comprueba el servidor, la voz, el micrófono y la salida de audio"));
    copy_ = new QPushButton(QStringLiteral("Copiar informe"), this);
    copy_->setAccessibleName(QStringLiteral("Copiar informe"));
    copy_->setToolTip(QStringLiteral("Copia el informe para pegarlo en el reporte de bug"));
    buttons->addWidget(run_);
    buttons->addWidget(copy_);
    buttons->addStretch();
    column->addLayout(buttons);

    linesBox_ = new QVBoxLayout();
    linesBox_->setSpacing(2);
    column->addLayout(linesBox_);
    verdict_ = new QLabel(this);
    verdict_->setWordWrap(true);
    verdict_->setAccessibleDescription(QStringLiteral("Resultado de la comprobación"));
    column->addWidget(verdict_);

    connect(run_, &QPushButton::clicked, this, [this] { test_.start(); });
    connect(copy_, &QPushButton::clicked, this, [this] {
        const QString report = test_.report();
        // The same text goes to the clipboard and out through reportCopied, so listeners see
        // exactly what was copied.
        QApplication::clipboard()->setText(report);
        emit reportCopied(report);
    });
    connect(&test_, &SelfTestProgress::progress, this, &ConnectionTestSection::refresh);
    refresh();
}

// A label counts if it is visible or has text. Before any run, every label is hidden and blank, so
// the list is empty.
QStringList ConnectionTestSection::shownLines() const {
    QStringList texts;
    for (const QLabel* line : lines_) {
        if (line->isVisible() || !line->text().isEmpty()) texts.append(line->text());
    }
    return texts;
}

void ConnectionTestSection::refresh() {
    // The test counts as started once it is running or finished. Until then, lines and verdict
    // stay blank and hidden.
    const bool started = test_.running() || test_.finished();
    const auto& lines = test_.lines();
    // A mirrored check learns its steps from the first progress.
    while (lines_.size() < lines.size()) {
        auto* line = new QLabel(this);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        linesBox_->addWidget(line);
        lines_.append(line);
    }
    while (lines_.size() > lines.size()) delete lines_.takeLast();
    for (int i = 0; i < lines_.size() && i < lines.size(); ++i) {
        lines_[i]->setText(started ? SelfTestProgress::lineText(lines[i]) : QString());
        lines_[i]->setAccessibleName(lines_[i]->text());
        // The state colour is applied as a style sheet colour in QColor::name()'s "#rrggbb" form.
        lines_[i]->setStyleSheet(QStringLiteral("color:%1;").arg(colourOf(lines[i].state).name()));
        lines_[i]->setVisible(started);
    }
    verdict_->setText(test_.verdict());
    // Read out as it stands, like each step's line.
    verdict_->setAccessibleName(test_.verdict());
    verdict_->setVisible(started);
    // A disabled button hands the keyboard to the next control, at the top of the
    // window: it waits on the verdict instead, and goes back to the button after.
    if (test_.running() && run_->hasFocus()) verdict_->setFocus(Qt::OtherFocusReason);
    // A disabled widget cannot take focus, so the button is enabled before focus returns to it.
    // The line below then sets the same state.
    if (!test_.running() && verdict_->hasFocus()) {
        run_->setEnabled(true);
        run_->setFocus(Qt::OtherFocusReason);
    }
    run_->setEnabled(!test_.running());
    copy_->setEnabled(test_.finished());
    // Finished with every step passed gives the Passed tone, finished with any failure gives the
    // Failed tone, and still running or not yet started gives the neutral tone.
    const QColor tone = test_.finished() ? (test_.allPassed() ? colourOf(SelfTestState::Passed)
                                                              : colourOf(SelfTestState::Failed))
                                         : colourOf(SelfTestState::Waiting);
    verdict_->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;").arg(tone.name()));
}

}  // namespace kaleidra
