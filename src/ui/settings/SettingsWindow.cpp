/*
 * Builds the settings screen as a fixed top bar over a scroll area that holds one column of
 * sections, and wires each section to a SettingsWindowState it creates. Signals from the state
 * push fresh data into the sections, either through showActions and showDevices or through small
 * lambdas. Signals from the sections call methods on the state. The constructor binds the signals
 * before starting the state, and creates WindowLook only after the start has loaded the stored
 * theme. The state hears about closing at most once: through closeEvent when this widget is the
 * window, or through an event filter on the host window when it is embedded, with closing_
 * blocking a second report.
 */
#include "SettingsWindow.h"

#include "AudioSettingsSection.h"
#include "ConnectionTestSection.h"
#include "DisplaySettingsSection.h"
#include "KeybindSettingsSection.h"
#include "ListSettingsSection.h"
#include "SectionParts.h"
#include "ThemeSettingsSection.h"
#include "core/settingswindow/RemoteSelfTest.h"
#include "ui/style/FocusRing.h"
#include "ui/style/Fonts.h"
#include "ui/style/InfoBox.h"
#include "ui/style/SnackBar.h"
#include "ui/style/WindowLook.h"

#include <QLabel>
#include <QCloseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kaleidra {

namespace {

// The bar on top: the theme's surface colour with the title in its text colour.
class TopBar : public QWidget {
public:
    explicit TopBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(56);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(20, 0, 20, 0);
        auto* title = new QLabel(QStringLiteral("Configuración"), this);
        QFont font = Fonts::ui(10, QFont::Bold);
        // The pixel size replaces the point size from Fonts::ui, so the title is a fixed 20 px
        // tall while keeping the bold weight.
        font.setPixelSize(20);
        title->setFont(font);
        title->setForegroundRole(QPalette::WindowText);
        title->setAccessibleName(QStringLiteral("Configuración"));
        layout->addWidget(title);
    }

protected:
    // Reads the palette's Base colour on every paint, so a theme change shows in the bar at its
    // next repaint without rebuilding it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
    }
};

}  // namespace

SettingsWindow::SettingsWindow(SettingsWindowServices services, SettingsWindowInput input, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsWindow"));
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground);
    resize(kSize);
    // The state is a child of the window, so Qt deletes it with the window. It receives all six
    // services and takes ownership of the moved input.
    state_ = new SettingsWindowState(services.channel, services.settings, services.themes, services.audio,
                                     services.keybinds, services.scheduler, std::move(input), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopBar(this));

    scroll_ = new QScrollArea(this);
    // A resizable widget makes the column follow the viewport's width, which lets the horizontal
    // scroll bar stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAccessibleName(QStringLiteral("Configuración"));
    // Tab goes from control to control; the column itself is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    makeScrollAreaTransparent(scroll_);
    // The column starts as a child of the scroll area; setWidget below moves it into the viewport.
    auto* column = new QWidget(scroll_);
    auto* sections = new QVBoxLayout(column);
    sections->setContentsMargins(20, 20, 20, 28);
    sections->setSpacing(28);

    // The snack bar is a child of the window and is not in the column, so it stays put while the
    // sections scroll.
    notices_ = new SnackBar(services.scheduler, this);
    themeSection_ = new ThemeSettingsSection(
        services.themes,
        [this](const QString& text, bool error) {
            // Error notices use an opaque red; every other notice uses a dark grey.
            notices_->showMessage(text, error ? QColor(0xFFD32F2F) : QColor(0x32, 0x32, 0x32));
        },
        column);
    meSection_ = new ListSettingsSection(QStringLiteral("Acciones /me"), QStringLiteral("Nueva acción /me..."), column);
    doSection_ = new ListSettingsSection(QStringLiteral("Acciones /do"), QStringLiteral("Nueva acción /do..."), column);
    audioSection_ = new AudioSettingsSection(services.scheduler, column);
    displaySection_ = new DisplaySettingsSection(column);
    keybindSection_ = new KeybindSettingsSection(services.settings, services.keybinds, column);
    // Wraps the connection check with its own heading so it looks like the other sections, which
    // bring their headings themselves.
    auto* connection = new QWidget(column);
    auto* connectionLayout = new QVBoxLayout(connection);
    connectionLayout->setContentsMargins(0, 0, 0, 0);
    connectionLayout->setSpacing(8);
    connectionLayout->addWidget(settingsui::heading(QStringLiteral("Conexión"), connection));
    connectionSection_ = new ConnectionTestSection(state_->connectionTest(), connection);
    // Zeroes the section's own margins so its content lines up under the heading.
    connectionSection_->layout()->setContentsMargins(0, 0, 0, 0);
    connectionLayout->addWidget(connectionSection_);
    // The casts give the initializer list one element type. The order of this list is the order of
    // the sections on screen, from top to bottom.
    for (QWidget* section : {static_cast<QWidget*>(themeSection_), static_cast<QWidget*>(meSection_),
                             static_cast<QWidget*>(doSection_), static_cast<QWidget*>(audioSection_),
                             static_cast<QWidget*>(displaySection_), static_cast<QWidget*>(keybindSection_),
                             connection}) {
        sections->addWidget(section);
    }
    // The stretch keeps the sections packed at the top when they are shorter than the viewport.
    sections->addStretch(1);
    scroll_->setWidget(column);
    layout->addWidget(scroll_, 1);
    // In the column, so it scrolls with the control it rings.
    focusRing_ = new FocusRing(column);

    // Binds before starting, so any change signal the start emits already reaches the sections.
    bindState();
    state_->start();
    // After the start loaded the stored theme: the first frame shows it without a blend.
    look_ = new WindowLook(services.themes, services.scheduler, this);
    // Fills the lists and devices explicitly, so the sections show the loaded data even if no
    // change signal fired.
    showActions();
    showDevices();
    // Read once here; no signal is connected for later changes.
    keybindSection_->setShortcutsSupported(state_->shortcutsSupported());
}

// Detaches the filter from the host window, which outlives this widget.
SettingsWindow::~SettingsWindow() {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

// Section-to-state connections use the state as their context object, so Qt drops them if the
// state is destroyed first.
void SettingsWindow::bindState() {
    SettingsWindowState* s = state_;
    connect(s, &SettingsWindowState::actionsChanged, this, &SettingsWindow::showActions);
    // The list argument picks which section receives the text: Me goes to meSection_, anything
    // else goes to doSection_.
    connect(s, &SettingsWindowState::actionTextChanged, this, [this, s](ActionList list) {
        (list == ActionList::Me ? meSection_ : doSection_)->setText(s->actionText(list));
    });
    connect(s, &SettingsWindowState::devicesChanged, this, &SettingsWindow::showDevices);
    connect(s, &SettingsWindowState::micTestChanged, this, [this, s] { audioSection_->setTestRunning(s->micTestRunning()); });
    connect(s, &SettingsWindowState::micLevelChanged, this, [this, s] { audioSection_->setLevel(s->micLevel()); });

    // Wires both action lists the same way. Each lambda captures its own list by value, so an edit
    // in the /do section always reaches ActionList::Do.
    for (auto [section, list] : {std::pair{meSection_, ActionList::Me}, std::pair{doSection_, ActionList::Do}}) {
        connect(section, &ListSettingsSection::textEdited, s, [s, list](const QString& text) { s->setActionText(list, text); });
        connect(section, &ListSettingsSection::addRequested, s, [s, list] { s->addAction(list); });
        connect(section, &ListSettingsSection::removeRequested, s, [s, list](int index) { s->removeAction(list, index); });
    }
    connect(audioSection_, &AudioSettingsSection::inputChanged, s, &SettingsWindowState::changeInputDevice);
    connect(audioSection_, &AudioSettingsSection::outputChanged, s, &SettingsWindowState::changeOutputDevice);
    connect(audioSection_, &AudioSettingsSection::testToggled, s, &SettingsWindowState::toggleMicTest);
    connect(audioSection_, &AudioSettingsSection::resetRequested, s, &SettingsWindowState::emergencyReset);
    connect(audioSection_, &AudioSettingsSection::diagnosticsRequested, s, &SettingsWindowState::testAudioFormat);
    connect(audioSection_, &AudioSettingsSection::voiceModeChosen, s, &SettingsWindowState::setVoiceMode);
    connect(audioSection_, &AudioSettingsSection::tailChosen, s, &SettingsWindowState::setPushToTalkTailMs);
    // The mode and the push-to-talk tail are always pushed together, whichever of them changed.
    connect(s, &SettingsWindowState::voiceSettingsChanged, this,
            [this, s] { audioSection_->setVoiceSettings(s->voiceMode(), s->pushToTalkTailMs()); });
}

// Replaces both lists from the state, even when only one of them changed.
void SettingsWindow::showActions() {
    meSection_->setActions(state_->actions(ActionList::Me));
    doSection_->setActions(state_->actions(ActionList::Do));
}

// Inputs and outputs each arrive with their selected id, so the section can mark the current
// device.
void SettingsWindow::showDevices() {
    audioSection_->setInputs(state_->inputDevices(), state_->selectedInputId());
    audioSection_->setOutputs(state_->outputDevices(), state_->selectedOutputId());
    audioSection_->setDeviceStatus(state_->deviceStatus());
}

// A null section is ignored. adjustSize brings the column's geometry up to date before the
// mapping; otherwise a section not yet laid out could report a stale position.
void SettingsWindow::scrollTo(QWidget* section) {
    if (!section) return;
    scroll_->widget()->adjustSize();
    // Leaves a 16 px gap above the section. For example, a section at y = 400 in the column sets
    // the scroll bar to 384, and the scroll bar clamps the value to its range.
    scroll_->verticalScrollBar()->setValue(section->mapTo(scroll_->widget(), QPoint(0, 0)).y() - 16);
}

// window() is the top-level widget. When this widget is itself the window, no filter is installed
// and closeEvent covers closing.
void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Embedded in a host window: its closing is this window's closing.
    QWidget* host = window();
    // When the widget is moved into a different host, the filter moves with it, so only one host
    // window is watched.
    if (host != this && host != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = host;
        host->installEventFilter(this);
    }
}

// Reports the host's close to the state once, then passes the event on to the base class so the
// host still receives it.
bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Close && !closing_) {
        closing_ = true;
        state_->windowClosing();
    }
    return QWidget::eventFilter(watched, event);
}

// Whichever close path arrives first reports to the state; closing_ makes the other one do
// nothing.
void SettingsWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        state_->windowClosing();
    }
    QWidget::closeEvent(event);
}

}  // namespace kaleidra
