/*
 * Builds the floating chat panel and keeps it in step with OverlayChatState. The constructor
 * builds widgets, the overlay binding and the subscriptions, then starts the state. State, voice
 * and suggestion changes reach the widgets through scheduleRefresh, which folds bursts into one
 * queued refresh that sets the header, both list models, visibility, layers and panel geometry.
 * Widget actions go to the state or its composer; state signals come back as list jumps, focus
 * requests, form changes, kicks and bans. Hovering the panel drives a timed fade of the background
 * opacity that PanelFrame reads on each paint.
 */
#include "ui/chat/OverlayChatPage.h"

#include "ui/style/FocusRing.h"

#include "core/chat/EntornoMessage.h"
#include "core/chat/MessageStore.h"
#include "core/common/Logger.h"
#include "core/net/NetworkController.h"
#include "core/theme/ThemeService.h"
#include "core/voice/VoiceService.h"
#include "ui/chat/ChatHeader.h"
#include "ui/chat/ChatInputRow.h"
#include "ui/chat/ChatPageLayers.h"
#include "ui/chat/ChatPageHost.h"
#include "ui/chat/CommandSuggestions.h"
#include "ui/chat/EntornoPage.h"
#include "ui/chat/KickedDialog.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageList.h"
#include "ui/chat/MessageListModel.h"
#include "ui/chat/ResizeHandle.h"
#include "ui/chat/PlaceholderForm.h"
#include "ui/chat/RadioTab.h"
#include "ui/chat/TabButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/MenuButton.h"

#include <QAction>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace kaleidra {

namespace {
constexpr qreal kHoveredOpacity = 0.95;
constexpr qreal kIdleOpacity = 0.05;
// A 16 ms frame gives about 60 fade steps per second.
constexpr auto kFadeFrame = std::chrono::milliseconds(16);

// The panel's rounded background, in the theme's background colour at the page's opacity.
class PanelFrame final : public QWidget {
public:
    PanelFrame(const OverlayChatPage& page, QWidget* parent) : QWidget(parent), page_(page) {
        // WA_Hover makes Qt send HoverEnter and HoverLeave to the panel; the page's event filter
        // turns them into fades.
        setAttribute(Qt::WA_Hover);
    }
    QColor color = QColor(0x1A, 0x1A, 0x1A);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = color;
        // The alpha is read from the page on each paint, so fadeStep's update redraws at the new
        // opacity.
        fill.setAlphaF(page_.backgroundOpacity());
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.setBrush(fill);
        // Inset by half a pixel so the 1-pixel antialiased border lands on whole pixels inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    const OverlayChatPage& page_;
};

}  // namespace

OverlayChatPage::OverlayChatPage(Services services, Params params, ChatPageHost* host, ChatOverlay overlay,
                                 QWidget* parent)
    : QWidget(parent),
      scheduler_(services.state.scheduler),
      network_(services.state.network),
      themes_(services.themes),
      images_(services.images),
      voice_(services.state.voice),
      host_(host) {
    setAccessibleName(QStringLiteral("Chat"));
    QStringList themeTeams;
    for (const auto& [team, color] : themes_.currentTheme().teams()) themeTeams.append(team);
    state_ = std::make_unique<OverlayChatState>(
        services.state,
        OverlayChatState::Params{params.username, params.team, std::move(params.onSceneChanged), themeTeams});
    // buildPanel reads the team and store from state_, so the state must exist first.
    buildPanel();
    focusRing_ = new FocusRing(panel_);
    // Created after buildPanel; placePanel returns early while overlay_ is still null.
    overlay_ = new ChatOverlayBinding(*this, scheduler_, network_, services.state.settings, overlay);
    wireState();
    applyTheme();
    // Theme changes re-apply colours at once; voice changes only schedule a refresh.
    themeSubscription_ = themes_.listen(this, [this] { applyTheme(); });
    if (voice_) voiceSubscription_ = voice_->listen(this, [this] { scheduleRefresh(); });

    // Started only after wireState, so its connections are in place before the state runs.
    state_->start();
    refresh();
    // After the first frame: the window becomes the overlay.
    QMetaObject::invokeMethod(
        this,
        [this] {
            overlay_->prepareOverlay();
        },
        Qt::QueuedConnection);
}

OverlayChatPage::~OverlayChatPage() {
    // Everything stops before the widgets it drives are taken down: the settings
    // listener, the suggestion list, the server subscriptions and timers, then
    // the frame ticker of the panel's fade.
    state_->dispose([this] { suggestionsSubscription_.cancel(); });
    // The fade timer's callback touches panel_, so it is cancelled before the widgets go.
    scheduler_.cancel(fadeTimer_);
    // state_ is reset here, before the member widgets are destroyed.
    state_.reset();
}

QWidget* OverlayChatPage::body() const {
    return bodies_;
}

QColor OverlayChatPage::colorForTeam(const QString& team) const {
    return themes_.teamColor(team);
}

void OverlayChatPage::buildPanel() {
    auto* frame = new PanelFrame(*this, this);
    panel_ = frame;
    panel_->setObjectName(QStringLiteral("chatPanel"));
    panel_->installEventFilter(this);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new ChatHeader(panel_);
    column->addWidget(header_);
    addUserMenuEntries();

    bodies_ = new QStackedWidget(panel_);
    // refresh picks the page by casting activeTab() to int, so the pages are indexed by the order
    // they are added here.
    bodies_->addWidget(buildEscenasBody());
    entornoPage_ = new EntornoPage(bodies_);
    bodies_->addWidget(entornoPage_);
    radioTab_ = new RadioTab(bodies_);
    radioTab_->setTeam(state_->team());
    // Each list has its own model over the same store; refresh sets their sources.
    radioModel_ = new MessageListModel(state_->store(), this);
    radioTab_->list()->setMessageModel(radioModel_);
    bodies_->addWidget(radioTab_);
    column->addWidget(bodies_, 1);

    rateLimit_ = new QLabel(QStringLiteral("Espera antes de enviar otro mensaje"), panel_);
    rateLimit_->setAlignment(Qt::AlignCenter);
    rateLimit_->setStyleSheet(QStringLiteral("color:white;background:rgba(255,82,82,220);border-radius:8px;"
                                             "padding:8px;margin:4px 8px;"));
    rateLimit_->hide();
    column->addWidget(rateLimit_);

    form_ = new PlaceholderForm(panel_);
    column->addWidget(form_, 0, Qt::AlignHCenter);
    // The layers get the column so they can add their widgets to the panel.
    layers_ = new ChatPageLayers(panel_, column, *state_, scheduler_, voice_, images_,
                                 [this](const QString& team) { return colorForTeam(team); }, this);
    column->addSpacing(4);

    connect(header_, &ChatHeader::micClicked, this, [this] { state_->toggleVoiceMute(); });
    connect(header_, &ChatHeader::padlockClicked, this, [this] { state_->toggleSceneLock(); });
    connect(header_, &ChatHeader::tabClicked, this, [this](ChatTab tab) { state_->setActiveTab(tab); });
    connect(header_, &ChatHeader::userMenuRequested, this, &OverlayChatPage::showUserMenu);
    connect(header_, &ChatHeader::bugReportClicked, this, [this] {
        state_->expand();
        state_->reports().openAppReport();
    });
    connect(header_, &ChatHeader::settingsClicked, this, &OverlayChatPage::settingsWindowRequested);
    connect(header_, &ChatHeader::dragStarted, this, &OverlayChatPage::panelDragStarted);
    connect(header_, &ChatHeader::dragEnded, this, &OverlayChatPage::panelDragEnded);
    connect(radioTab_, &RadioTab::channelSelected, this,
            [this](RadioChannel channel) { state_->selectRadioChannel(channel); });
    connect(radioTab_->list(), &MessageList::nameTapped, this,
            [this](const QPoint& at, const ChatMessage& line) { layers_->showReportMenu(at, line); });
    connect(radioTab_, &RadioTab::sendRequested, this, [this](const QString& text) {
        // The field is cleared only when sendRadio accepts the text, so rejected text stays for
        // editing.
        if (!state_->sendRadio(text)) return;
        radioTab_->field()->clear();
        radioTab_->field()->setFocus();
    });
    connect(entornoPage_, &EntornoPage::submitted, this,
            [this](const EntornoMessage& entorno) { state_->submitEntorno(entorno); });

    connect(form_, &PlaceholderForm::valueChanged, this,
            [this](int index, const QString& value) { state_->composer().setPlaceholderValue(index, value); });
    connect(form_, &PlaceholderForm::submitted, this, [this] { state_->composer().submitPlaceholderDialog(); });
    connect(form_, &PlaceholderForm::cancelled, this, [this] { state_->composer().cancelPlaceholderDialog(); });
    // Does nothing yet, since overlay_ is still null; the constructor's later refresh places the
    // panel.
    placePanel();
}

QWidget* OverlayChatPage::buildEscenasBody() {
    auto* body = new QWidget(bodies_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    sceneList_ = new MessageList(body);
    sceneModel_ = new MessageListModel(state_->store(), this);
    sceneList_->setMessageModel(sceneModel_);
    column->addWidget(sceneList_, 1);
    suggestions_ = new CommandSuggestions(body);
    auto* suggestionRow = new QHBoxLayout();
    suggestionRow->setContentsMargins(8, 0, 8, 0);
    suggestionRow->addWidget(suggestions_);
    column->addLayout(suggestionRow);
    input_ = new ChatInputRow(body);
    input_->setFixedHeight(kComposerHeight);
    column->addWidget(input_);

    connect(sceneList_, &MessageList::nameTapped, this,
            [this](const QPoint& at, const ChatMessage& line) { layers_->showReportMenu(at, line); });
    connect(suggestions_, &CommandSuggestions::chosen, this,
            [this](const QString& action) { state_->composer().applySuggestion(action); });
    connect(input_, &ChatInputRow::sendRequested, this, [this](const QString& text) { state_->sendMessage(text); });
    connect(input_, &ChatInputRow::commandRequested, this,
            [this](const QString& command) { state_->composer().chooseCommand(command); });
    // Every keystroke goes to the composer, which drives the command suggestions.
    connect(input_->field(), &QLineEdit::textChanged, this,
            [this](const QString& text) { state_->composer().handleTextChanged(text); });
    // The page filters the field's keys and focus changes in eventFilter.
    input_->field()->installEventFilter(this);
    return body;
}

void OverlayChatPage::wireState() {
    OverlayChatState* s = state_.get();
    // The state asks the page whether the visible list is near its end.
    s->setNearBottomProbe([this] { return isNearBottom(); });
    connect(s, &OverlayChatState::changed, this, &OverlayChatPage::scheduleRefresh);
    connect(s, &OverlayChatState::jumpToEndRequested, this, [this] {
        // A collapsed panel, the entornos tab or the civil notice give no list, so no jump
        // happens.
        if (MessageList* list = activeList()) list->jumpToEndSoon();
    });
    connect(s, &OverlayChatState::composerTextRequested, this, [this](const QString& text) { input_->setText(text); });
    connect(s, &OverlayChatState::focusRequested, this, &OverlayChatPage::focusComposer);
    connect(s, &OverlayChatState::placeholderFormChanged, this, [this] {
        const auto& form = state_->composer().placeholderForm();
        if (form.shown) {
            form_->open(form.command, form.names);
        } else {
            form_->hide();
        }
    });
    connect(s, &OverlayChatState::kickedFromServer, this, &OverlayChatPage::showKicked);
    connect(s, &OverlayChatState::banned, this, [this](const BannedEvent& event) {
        if (host_) host_->showBanned(event);
    });
    // Kept so the destructor can cancel it before the suggestion widget is destroyed.
    suggestionsSubscription_ = s->composer().suggestions().listen(this, [this] {
        suggestions_->setEntries(state_->composer().suggestions().value());
    });
}

void OverlayChatPage::applyTheme() {
    const AppTheme& theme = themes_.currentTheme();
    QHash<QString, QColor> teams;
    for (const auto& [team, color] : theme.teams()) teams.insert(team, color);
    // Both lists share the team colours; setColors makes each re-measure its rows.
    for (MessageList* list : {sceneList_, radioTab_->list()}) {
        list->messageDelegate()->setColors(teams, theme.text());
        QColor empty = theme.text();
        // The empty-list text is the theme text colour at 60% opacity.
        empty.setAlphaF(0.6);
        list->setEmptyTextColor(empty);
    }
    // panel_ is always created as a PanelFrame in buildPanel, which this cast relies on.
    static_cast<PanelFrame*>(panel_)->color = theme.background();
    header_->setTeamColor(colorForTeam(state_->team()));
    panel_->update();
}

void OverlayChatPage::scheduleRefresh() {
    // Bursts of lines make one redraw of the panel's state, not one each.
    if (refreshPending_) return;
    refreshPending_ = true;
    // Queued, so any number of changes in one event-loop turn lead to one refresh.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void OverlayChatPage::refresh() {
    // Cleared first, so a change made during this refresh schedules another.
    refreshPending_ = false;
    OverlayChatState& s = *state_;
    const bool collapsed = s.collapsed();
    header_->setMuted(s.voiceMuted());
    header_->setPushToTalk(s.pushToTalk().active());
    header_->setVoiceState(voice_ ? voice_->state() : VoiceConnectionState::disconnected);
    header_->setLocked(s.sceneLocked());
    for (ChatTab tab : kAllChatTabs) {
        TabButton* button = header_->tab(tab);
        // A tab looks selected only while the panel is open.
        button->setSelected(tab == s.activeTab() && !collapsed);
        // The radio tab shows team dots instead of a red dot.
        button->setRedDot(tab != ChatTab::radio && s.tabMarked(tab));
    }
    QList<QColor> dots;
    for (const QString& team : s.marks().radioTabDots()) dots.append(colorForTeam(team));
    header_->tab(ChatTab::radio)->setTeamDots(dots);

    // Runs on every refresh; setSource returns early when nothing changed, so the lists reset only
    // when the scene or radio channel changes.
    sceneModel_->setSource({s.currentSceneId(), QStringLiteral("escenas"), std::nullopt});
    radioModel_->setSource({MessageStore::kRadioKey, QStringLiteral("radio"), wireName(s.selectedRadioChannel())});
    radioTab_->setSelectedChannel(s.selectedRadioChannel());
    // The entornos page is rebuilt only when the line count differs from the last count seen.
    if (const auto* entornos = s.store().find(MessageStore::kEntornosKey);
        entornos && entornos->size() != entornoCount_) {
        entornoCount_ = static_cast<int>(entornos->size());
        entornoPage_->setEntornos(s.team(), EntornoMessage::addressedTo(entornos->toList(), s.team()));
    }

    bodies_->setCurrentIndex(static_cast<int>(s.activeTab()));
    bodies_->setVisible(!collapsed);
    // The suggestions stand only on the Escenas tab.
    suggestions_->setVisible(s.activeTab() == ChatTab::escenas && !suggestions_->entries().isEmpty());
    rateLimit_->setVisible(s.rateLimitShown());
    form_->setVisible(s.composer().placeholderForm().shown);
    // Layers refresh before placePanel, since showsHeaderOnly asks them whether they cover the
    // panel.
    layers_->refresh();
    placePanel();
}

bool OverlayChatPage::showsHeaderOnly() const {
    const auto& scenes = state_->scenes();
    // Any pop-up keeps the full panel visible, even when collapsed.
    const bool popup = state_->composer().placeholderForm().shown || state_->rateLimitShown() ||
                       scenes.joinRequest().shown || scenes.outcome().shown || state_->toasts().shown() ||
                       (layers_ && layers_->coversPanel());
    return state_->collapsed() && !popup;
}

void OverlayChatPage::placePanel() {
    if (!overlay_) return;  // still building
    panel_->setGeometry(overlay_->panelRect(showsHeaderOnly()));
    // The resize grip exists only on the open panel.
    ResizeHandle* grip = overlay_->resizeHandle();
    grip->setVisible(!state_->collapsed());
    // The grip is kept at the panel's bottom-right corner.
    grip->move(panel_->width() - grip->width(), panel_->height() - grip->height());
    // Raised above the panel's other children so it gets the mouse first.
    grip->raise();
}

void OverlayChatPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePanel();
}

MessageList* OverlayChatPage::activeList() const {
    if (state_->collapsed()) return nullptr;
    switch (state_->activeTab()) {
    case ChatTab::escenas: return sceneList_;
    // While the civil notice shows, the radio list is hidden and counts as no list.
    case ChatTab::radio: return radioTab_->showsCivilNotice() ? nullptr : radioTab_->list();
    case ChatTab::entornos: return nullptr;
    }
    return nullptr;
}

bool OverlayChatPage::isNearBottom() const {
    const MessageList* list = activeList();
    return list && list->isNearBottom();
}

void OverlayChatPage::focusComposer() {
    // Queued so focus is set after the current event; the flag folds repeated requests into one.
    if (focusPending_) return;
    focusPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            focusPending_ = false;
            QLineEdit* field = input_->field();
            // Focus moves only to a visible, unfocused field, and never while the placeholder form
            // is open, so the form's fields keep focus.
            if (field->isVisible() && !field->hasFocus() && !form_->isVisible()) field->setFocus();
        },
        Qt::QueuedConnection);
}

bool OverlayChatPage::eventFilter(QObject* watched, QEvent* event) {
    // Only Escape on the field while the suggestions are visible is handled; returning true keeps
    // the field from seeing that key.
    if (input_ && watched == input_->field() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && suggestions_ && suggestions_->isVisible()) {
        // Escape closes the suggestion list and leaves the text as it is.
        state_->composer().hideSuggestions();
        return true;
    }
    if (input_ && watched == input_->field() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The overlay binding is told of every focus change of the field.
        overlay_->focusChanged();
    } else if (watched == panel_) {
        // Both hover and enter events are handled; setHovered ignores repeats.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter) setHovered(true);
        if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave) setHovered(false);
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayChatPage::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    // The fade starts from the current opacity, so reversing mid-fade continues smoothly.
    fadeFrom_ = opacity_;
    fadeStart_ = scheduler_.now();
    // One periodic timer at a time; if it is already running, only the target and start change.
    if (fadeTimer_ == Scheduler::kNoTimer) fadeTimer_ = scheduler_.periodic(kFadeFrame, this, [this] { fadeStep(); });
}

void OverlayChatPage::fadeStep() {
    const qreal target = hovered_ ? kHoveredOpacity : kIdleOpacity;
    // Progress is elapsed time over kHoverFade, clamped to 1. With a 200 ms fade, 100 ms in gives
    // t = 0.5, eased to 0.5, so a fade from 0.05 to 0.95 is at 0.5.
    const qreal t = std::min<qreal>(1.0, qreal((scheduler_.now() - fadeStart_).count()) / qreal(kHoverFade.count()));
    opacity_ = fadeFrom_ + (target - fadeFrom_) * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
    if (t >= 1.0) {
        // The timer stops once the target is reached.
        scheduler_.cancel(fadeTimer_);
        fadeTimer_ = Scheduler::kNoTimer;
    }
    panel_->update();
}

void OverlayChatPage::addUserMenuEntries() {
    // The entries live on the button: the pop-up shows them, and readers reach them as its actions.
    MenuButton* person = header_->personButton();
    auto entry = [this, person](const QString& text, auto handler) {
        // Actions are parented to the button, which keeps them for the pop-up and for readers.
        auto* action = new QAction(text, person);
        connect(action, &QAction::triggered, this, handler);
        person->addAction(action);
    };
    entry(QStringLiteral("Unirse a escena"), [this] {
        state_->expand();
        // The server is asked for its state before the scene list opens.
        network_.requestServerState();
        state_->scenes().showSceneList();
    });
    entry(QStringLiteral("Ver miembros"), [this] {
        state_->expand();
        network_.requestServerState();
        state_->scenes().showMembers();
    });
    entry(QStringLiteral("Salir de escena"), [this] { state_->leaveScene(); });
    auto* separator = new QAction(person);
    separator->setSeparator(true);
    person->addAction(separator);
    entry(QStringLiteral("Cambiar equipo"), [this] { switchTeam(); });
}

void OverlayChatPage::showUserMenu() {
    state_->expand();
    const QColor teamColor = colorForTeam(state_->team());
    auto* menu = new QMenu(this);
    // A new menu per click, deleted when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Menú de usuario"));
    menu->setStyleSheet(QStringLiteral("QMenu{background:#1E1E1E;color:white;border:1px solid %1;border-radius:6px;}"
                                       "QMenu::item{padding:6px 18px;}QMenu::item:selected{background:rgba(255,255,255,30);}"
                                       "QMenu::separator{height:1px;background:rgba(255,255,255,40);margin:4px 0;}")
                            .arg(teamColor.name()));
    auto* name = new QLabel(state_->username(), menu);
    // Plain text, so the username is shown as typed and never read as markup.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color:%1;font-weight:bold;padding:6px 18px;").arg(teamColor.name()));
    auto* nameAction = new QWidgetAction(menu);
    nameAction->setDefaultWidget(name);
    // Disabled so the name row cannot be chosen.
    nameAction->setEnabled(false);
    menu->addAction(nameAction);
    menu->addSeparator();
    MenuButton* person = header_->personButton();
    // The same QAction objects as the button, so the pop-up and the button run the same handlers.
    menu->addActions(person->actions());
    // Opens just below the person button, 4 pixels under it.
    menu->popup(person->mapToGlobal(QPoint(0, person->height() + 4)));
}

void OverlayChatPage::switchTeam() {
    state_->switchTeam([this] {
        // The host is optional; without one, no team switch happens beyond the state.
        if (host_) host_->switchTeam();
    });
}

void OverlayChatPage::settingsWindowDone() {
    state_->loadSettings();
}

void OverlayChatPage::showKicked(const QString& reason) {
    // Only one kick dialog: a later kick is ignored while kicked_ is set.
    if (kicked_) return;
    auto* dialog = new KickedDialog(reason, this);
    kicked_ = dialog;
    connect(dialog, &KickedDialog::closeApplication, this, [this] {
        if (host_) host_->quitApplication();
    });
    // The window is held at full size while the dialog is up.
    overlay_->holdFullWindow();
}

}  // namespace kaleidra
