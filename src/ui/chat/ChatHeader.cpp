/*
 * Builds the chat panel's header bar and keeps its icon buttons in step with voice, lock and team
 * state. The constructor lays out the mic, user-menu and padlock buttons, a sideways-scrolling
 * strip with one TabButton per ChatTab, and the bug-report and settings icons, and re-emits each
 * click as a signal. Once styled_ is set at the end of construction, the setters restyle only on a
 * real change. The earlier calls run with styled_ still false, so the first styling always
 * happens. Left-button presses on the bar itself drive the drag signals, with per-move deltas in
 * global coordinates.
 */
#include "ui/chat/ChatHeader.h"

#include "ui/chat/TabButton.h"
#include "ui/chat/VoiceConnectionIndicator.h"
#include "ui/style/Icons.h"
#include "ui/style/MenuButton.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>

namespace kaleidra {

namespace {
constexpr char16_t kMic = 0xe029;
constexpr char16_t kMicOff = 0xe02b;
constexpr char16_t kPerson = 0xe7fd;
constexpr char16_t kLock = 0xe897;
constexpr char16_t kLockOpen = 0xe898;
constexpr char16_t kBug = 0xe868;
constexpr char16_t kGear = 0xe8b8;

// Each icon button shows a single glyph from the icon font; the template lets the user-menu button
// be a MenuButton while sharing the same setup.
template <class Button = QPushButton>
Button* iconButton(char16_t glyph, const QString& name, QWidget* parent, int pixels = 20) {
    auto* button = new Button(QString(QChar(glyph)), parent);
    button->setFont(Icons::font(pixels));
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click leaves the keyboard where it was (the composer).
    button->setFocusPolicy(Qt::TabFocus);
    // A 30x30 size with the 15px border radius used in iconStyle and styleMic gives round buttons.
    button->setFixedSize(30, 30);
    return button;
}

// A transparent round button whose glyph takes the given colour, alpha included through HexArgb;
// on hover it gets a faint white disc.
QString iconStyle(const QColor& color) {
    return QStringLiteral("QPushButton{color:%1;background:transparent;border:none;border-radius:15px;}"
                          "QPushButton:hover{background:rgba(255,255,255,25);}")
        .arg(color.name(QColor::HexArgb));
}
}  // namespace

ChatHeader::ChatHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setCursor(Qt::OpenHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);

    mic_ = iconButton(kMic, QStringLiteral("Unmute"), this, 18);
    // The dot is a child of the mic button, placed at its top-right corner, so it moves with the
    // button inside the layout.
    voiceDot_ = new VoiceConnectionIndicator(mic_);
    voiceDot_->move(mic_->width() - voiceDot_->width(), 0);
    person_ = iconButton<MenuButton>(kPerson, QStringLiteral("Menú de usuario"), this);
    person_->setToolTip(QStringLiteral("Menú de usuario"));
    padlock_ = iconButton(kLockOpen, QStringLiteral("Bloquear escena"), this, 18);
    row->addWidget(mic_);
    row->addWidget(person_);
    row->addWidget(padlock_);

    auto* tabStrip = new QWidget(this);
    auto* tabRow = new QHBoxLayout(tabStrip);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(2);
    // Each tab button captures its tab by value for tabClicked; tabs_ is the map that tab() reads.
    for (ChatTab tab : kAllChatTabs) {
        auto* button = new TabButton(labelOf(tab), tabStrip);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { emit tabClicked(tab); });
        tabs_.insert(tab, button);
        tabRow->addWidget(button);
    }
    tabRow->addStretch();
    // A narrow panel scrolls the tabs sideways instead of squeezing them.
    auto* tabScroll = new QScrollArea(this);
    tabScroll->setWidget(tabStrip);
    tabScroll->setWidgetResizable(true);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setFixedHeight(34);
    tabScroll->setFocusPolicy(Qt::NoFocus);
    tabScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // Backgrounds stay unfilled so the bar shows through the scroll area.
    tabScroll->viewport()->setAutoFillBackground(false);
    tabStrip->setAutoFillBackground(false);
    row->addWidget(tabScroll, 1);

    bug_ = iconButton(kBug, QStringLiteral("Reportar Bug / Feedback"), this, 18);
    bug_->setToolTip(QStringLiteral("Reportar Bug / Feedback"));
    bug_->setStyleSheet(iconStyle(QColor(255, 255, 255, 190)));
    gear_ = iconButton(kGear, QStringLiteral("Configuración"), this, 18);
    gear_->setToolTip(QStringLiteral("Configuración"));
    gear_->setStyleSheet(iconStyle(QColor(255, 255, 255, 190)));
    row->addWidget(bug_);
    row->addWidget(gear_);

    connect(mic_, &QPushButton::clicked, this, &ChatHeader::micClicked);
    connect(person_, &QPushButton::clicked, this, &ChatHeader::userMenuRequested);
    connect(padlock_, &QPushButton::clicked, this, &ChatHeader::padlockClicked);
    connect(bug_, &QPushButton::clicked, this, &ChatHeader::bugReportClicked);
    connect(gear_, &QPushButton::clicked, this, &ChatHeader::settingsClicked);

    // These calls run with styled_ still false, so each one styles its button even though the
    // value equals the default.
    setMuted(true);
    setLocked(false);
    setTeamColor(QColor(0x9E, 0x9E, 0x9E));
    // From here on, setMuted, setLocked and setTeamColor return early when the value is unchanged.
    styled_ = true;
}

void ChatHeader::setMuted(bool muted) {
    if (styled_ && muted == muted_) return;  // restyling is not free: only on change
    muted_ = muted;
    styleMic();
}

void ChatHeader::setPushToTalk(bool pushToTalk) {
    // No styled_ check is needed here: setMuted in the constructor already styled the mic, so only
    // a change calls for a restyle.
    if (pushToTalk == pushToTalk_) return;
    pushToTalk_ = pushToTalk;
    styleMic();
}

void ChatHeader::styleMic() {
    mic_->setText(QString(QChar(muted_ ? kMicOff : kMic)));
    // The tooltip names what a tap does; in push-to-talk a tap does nothing, so it names the mode.
    const QString action = pushToTalk_ ? QStringLiteral("Pulsar para hablar")
                                       : (muted_ ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    mic_->setToolTip(action);
    mic_->setAccessibleName(action);
    // Muted shows red, or blue in push-to-talk; unmuted shows green in either mode. On hover the
    // same colour is 15% lighter.
    const QColor idle = pushToTalk_ ? QColor(0x42, 0x6E, 0xB4) : QColor(0xFF, 0x52, 0x52);
    const QColor fill = muted_ ? idle : QColor(0x4C, 0xAF, 0x50);
    mic_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:15px;}"
                                       "QPushButton:hover{background:%2;}")
                            .arg(fill.name(), fill.lighter(115).name()));
}

void ChatHeader::setVoiceState(VoiceConnectionState state) {
    voiceDot_->setState(state);
    voiceDot_->raise();
}

void ChatHeader::setTeamColor(const QColor& color) {
    if (styled_ && color == teamColor_) return;
    teamColor_ = color;
    person_->setStyleSheet(iconStyle(color));
}

void ChatHeader::setLocked(bool locked) {
    if (styled_ && locked == locked_) return;
    locked_ = locked;
    padlock_->setText(QString(QChar(locked ? kLock : kLockOpen)));
    // Locked shows red; unlocked shows a dimmer translucent white than the bug and settings icons
    // (alpha 120 against 190).
    padlock_->setStyleSheet(iconStyle(locked ? QColor(0xFF, 0x52, 0x52) : QColor(255, 255, 255, 120)));
    // The name and the tooltip describe what a click will do, not the current state.
    const QString name = locked ? QStringLiteral("Desbloquear escena") : QStringLiteral("Bloquear escena");
    padlock_->setAccessibleName(name);
    padlock_->setToolTip(name);
}

void ChatHeader::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; other buttons get QWidget's default handling.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    lastDragPos_ = event->globalPosition().toPoint();
    setCursor(Qt::ClosedHandCursor);
    emit dragStarted();
}

void ChatHeader::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const QPoint pos = event->globalPosition().toPoint();
    // The delta is measured from the previous move, not from the press: a move from (100,50) to
    // (104,48) reports (4,-2).
    const QPoint delta = pos - lastDragPos_;
    lastDragPos_ = pos;
    if (!delta.isNull()) emit dragMoved(delta);
}

void ChatHeader::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag leaves the drag running.
    if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    emit dragEnded();
}

}  // namespace kaleidra
