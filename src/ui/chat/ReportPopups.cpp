/*
 * Builds two report dialogs on PanelVeil cards: one to report a user, with a reason, and one for
 * bug reports or feedback, with a title, a description and an image address. Each popup seeds its
 * fields from the state ChatReports already holds, writes every edit back to ChatReports as it
 * happens, and hands its button clicks to ChatReports. The fields are filled before their change
 * signals are connected, so seeding does not echo back into ChatReports. ChatReports is captured
 * by reference in the lambdas, so it must outlive the popups.
 */
#include "ui/chat/ReportPopups.h"

#include "core/chat/ChatReports.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// A shared look for both field kinds, wrapped in a selector for each widget class so that it does
// not spread to child widgets.
const QString kFieldStyle = QStringLiteral(
    "color:white;background:rgba(255,255,255,20);border:1px solid rgba(255,255,255,40);border-radius:6px;padding:4px;");

// The height comes from the font's line spacing: for example, 3 lines at 17 px spacing give 3 × 17
// + 16 = 67 px. Tab moves focus to the next field instead of inserting a tab character.
QPlainTextEdit* textArea(const QString& hint, int lines, QWidget* parent) {
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit{") + kFieldStyle + QStringLiteral("}"));
    field->setTabChangesFocus(true);
    field->setFixedHeight(QFontMetrics(field->font()).lineSpacing() * lines + 16);
    return field;
}

// The placeholder hint and the accessible name are kept separate, because the hint can be sample
// text rather than a label.
QLineEdit* lineField(const QString& hint, const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setAccessibleName(name);
    field->setStyleSheet(QStringLiteral("QLineEdit{") + kFieldStyle + QStringLiteral("}"));
    return field;
}
}  // namespace

ReportPopup::ReportPopup(QWidget* panel, ChatReports& reports) : PanelVeil(panel, QSize(320, 300)) {
    setObjectName(QStringLiteral("reportPopup"));
    // The state is read once, only to give the fields their starting values.
    const ChatReports::ReportPopup& state = reports.reportPopup();
    title_ = plainLabel(QStringLiteral("Reportar a ") + state.userName, card(),
                        QStringLiteral("color:white;font-weight:bold;font-size:14px;"));
    title_->setWordWrap(true);
    // The accessible name reuses the title, so it includes the reported user's name.
    setAccessibleName(title_->text());
    cardLayout()->addWidget(title_);
    cardLayout()->addWidget(plainLabel(QStringLiteral("Describe el motivo del reporte:"), card(),
                                       QStringLiteral("color:rgba(255,255,255,200);")));
    reason_ = textArea(QStringLiteral("Razón..."), 3, card());
    reason_->setPlainText(state.reason);
    cardLayout()->addWidget(reason_);
    auto* row = new QHBoxLayout();
    row->addStretch();
    cancel_ = colorButton(QStringLiteral("Cancelar"), QColor(0x61, 0x61, 0x61), card());
    report_ = colorButton(QStringLiteral("Reportar"), QColor(0xFF, 0x52, 0x52), card());
    row->addWidget(cancel_);
    row->addWidget(report_);
    cardLayout()->addLayout(row);
    // Each keystroke stores the whole current reason in ChatReports.
    connect(reason_, &QPlainTextEdit::textChanged, this, [this, &reports] { reports.setReason(reason_->toPlainText()); });
    connect(cancel_, &QPushButton::clicked, this, [&reports] { reports.cancelReport(); });
    setDismissButton(cancel_);
    connect(report_, &QPushButton::clicked, this, [&reports] { reports.confirmReport(); });
    // relayout runs after every widget has been added, so the card is sized to its final contents.
    relayout();
    reason_->setFocus();
}

QString ReportPopup::title() const { return title_->text(); }

AppReportPopup::AppReportPopup(QWidget* panel, ChatReports& reports)
    : PanelVeil(panel, QSize(400, 440)), reports_(reports) {
    setObjectName(QStringLiteral("appReportPopup"));
    setAccessibleName(QStringLiteral("Reportar Bug / Feedback"));
    // addTitleRow fills this pointer with its close button, which is connected below.
    QPushButton* close = nullptr;
    addTitleRow(QStringLiteral("🐞 Reportar Bug / Feedback"), &close);
    // A small helper that adds a dim caption above each field.
    auto label = [this](const QString& text) {
        cardLayout()->addWidget(plainLabel(text, card(), QStringLiteral("color:rgba(255,255,255,200);")));
    };
    const ChatReports::AppReportPopup& state = reports.appReportPopup();
    label(QStringLiteral("Título:"));
    title_ = lineField(QStringLiteral("Breve descripción del problema..."), QStringLiteral("Título"), card());
    title_->setText(state.title);
    cardLayout()->addWidget(title_);
    label(QStringLiteral("Descripción:"));
    description_ = textArea(QStringLiteral("Describe el bug o tu sugerencia en detalle..."), 4, card());
    // Replaces the accessible name that textArea set from the long hint with a short label.
    description_->setAccessibleName(QStringLiteral("Descripción"));
    description_->setPlainText(state.description);
    cardLayout()->addWidget(description_);
    label(QStringLiteral("URL de Imagen (opcional):"));
    image_ = lineField(QStringLiteral("https://i.imgur.com/ejemplo.png"), QStringLiteral("URL de Imagen (opcional)"),
                       card());
    image_->setText(state.imageUrl);
    cardLayout()->addWidget(image_);
    auto* row = new QHBoxLayout();
    row->addStretch();
    cancel_ = colorButton(QStringLiteral("Cancelar"), QColor(0x61, 0x61, 0x61), card());
    send_ = colorButton(QStringLiteral("Enviar"), QColor(0x44, 0x8A, 0xFF), card());
    row->addWidget(cancel_);
    row->addWidget(send_);
    cardLayout()->addLayout(row);
    // All three fields feed one slot that always sends the full set of values, so a change to any
    // single field stores all three.
    connect(title_, &QLineEdit::textChanged, this, &AppReportPopup::pushFields);
    connect(description_, &QPlainTextEdit::textChanged, this, &AppReportPopup::pushFields);
    connect(image_, &QLineEdit::textChanged, this, &AppReportPopup::pushFields);
    // The title row's close button and Cancelar both end in the same cancel call.
    connect(close, &QPushButton::clicked, this, [this] { reports_.cancelAppReport(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reports_.cancelAppReport(); });
    setDismissButton(cancel_);
    connect(send_, &QPushButton::clicked, this, [this] { reports_.submitAppReport(); });
    relayout();
    title_->setFocus();
}

// Reads all three fields at call time and passes them to ChatReports together.
void AppReportPopup::pushFields() {
    reports_.setAppReportFields(title_->text(), description_->toPlainText(), image_->text());
}

}  // namespace kaleidra
