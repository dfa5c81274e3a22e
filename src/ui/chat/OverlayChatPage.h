#pragma once

#include "core/chat/ChatMessage.h"
#include "core/chat/OverlayChatState.h"
#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "ui/chat/ChatOverlayBinding.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;

namespace kaleidra {

class ChatHeader;
class FocusRing;
class ChatPageLayers;
class ImageLoader;
class ChatInputRow;
class ChatPageHost;
class CommandSuggestions;
class EntornoPage;
class MessageList;
class MessageListModel;
class NetworkController;
class PlaceholderForm;
class RadioTab;
class ThemeService;
class VoiceService;

// The in-game chat screen: one panel (header, tab body, notices, placeholder
// form) drawn at its position over the window. It draws an OverlayChatState and
// carries out what that state asks for: scrolling, focus, the composer's text;
// the team switch, the ban and quitting are handed to the ChatPageHost.
class OverlayChatPage final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        OverlayChatState::Services state;
        ThemeService& themes;
        // Avatars in the scene panels; none: the person icon.
        ImageLoader* images = nullptr;
    };
    struct Params {
        QString username;
        QString team;
        std::function<void(const QString& sceneId)> onSceneChanged;
    };

    static constexpr QPoint kPanelPosition{10, 60};
    static constexpr QSize kPanelSize{420, 460};
    static constexpr int kComposerHeight = 82;
    static constexpr Scheduler::Duration kHoverFade{300};

    // `host` may be null: no screens to hand over to; an empty `overlay`: a normal window.
    OverlayChatPage(Services services, Params params, ChatPageHost* host, ChatOverlay overlay = {},
                    QWidget* parent = nullptr);
    ~OverlayChatPage() override;

    OverlayChatState& state() { return *state_; }
    QColor colorForTeam(const QString& team) const;

    QWidget* panel() const { return panel_; }
    FocusRing* focusRing() const { return focusRing_; }
    ChatHeader* header() const { return header_; }
    MessageList* sceneList() const { return sceneList_; }
    RadioTab* radioTab() const { return radioTab_; }
    EntornoPage* entornoPage() const { return entornoPage_; }
    CommandSuggestions* suggestionList() const { return suggestions_; }
    ChatInputRow* inputRow() const { return input_; }
    PlaceholderForm* placeholderForm() const { return form_; }
    QLabel* rateLimitNotice() const { return rateLimit_; }
    QWidget* body() const;
    ChatOverlayBinding* overlayBinding() const { return overlay_; }
    // Lays the panel out at the overlay placement's position and size.
    void placePanel();
    // Collapsed with nothing below the header to show.
    bool showsHeaderOnly() const;
    ChatPageLayers* layers() const { return layers_; }

    // Background opacity of the panel: 0.95 under the pointer, else 0.05, blended over 300 ms.
    qreal backgroundOpacity() const { return opacity_; }
    void setHovered(bool hovered);

    // The user menu's entries, also reachable without the menu.
    void switchTeam();
    // The settings window was closed: the action lists and the placement load again.
    void settingsWindowDone();

signals:
    // The gear: the settings window opens elsewhere (call settingsWindowDone() after).
    void settingsWindowRequested();
    // The panel is being dragged (for the placement logic).
    void panelDragStarted();
    void panelDragEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPanel();
    QWidget* buildEscenasBody();
    void wireState();
    void applyTheme();
    void scheduleRefresh();
    void refresh();
    void addUserMenuEntries();
    void showUserMenu();
    void showKicked(const QString& reason);
    void focusComposer();
    void fadeStep();
    MessageList* activeList() const;
    bool isNearBottom() const;

    Scheduler& scheduler_;
    NetworkController& network_;
    ThemeService& themes_;
    ImageLoader* images_;
    VoiceService* voice_;
    ChatPageHost* host_;
    ChatOverlayBinding* overlay_ = nullptr;
    std::unique_ptr<OverlayChatState> state_;

    QWidget* panel_ = nullptr;
    ChatHeader* header_ = nullptr;
    FocusRing* focusRing_ = nullptr;
    QStackedWidget* bodies_ = nullptr;
    MessageList* sceneList_ = nullptr;
    MessageListModel* sceneModel_ = nullptr;
    MessageListModel* radioModel_ = nullptr;
    RadioTab* radioTab_ = nullptr;
    EntornoPage* entornoPage_ = nullptr;
    CommandSuggestions* suggestions_ = nullptr;
    ChatInputRow* input_ = nullptr;
    PlaceholderForm* form_ = nullptr;
    QLabel* rateLimit_ = nullptr;
    ChatPageLayers* layers_ = nullptr;
    QPointer<QWidget> kicked_;

    Subscription themeSubscription_;
    Subscription voiceSubscription_;
    Subscription suggestionsSubscription_;
    bool refreshPending_ = false;
    bool focusPending_ = false;
    bool hovered_ = false;
    qreal opacity_ = 0.05;
    qreal fadeFrom_ = 0.05;
    Scheduler::Duration fadeStart_{0};
    Scheduler::TimerId fadeTimer_ = Scheduler::kNoTimer;
    int entornoCount_ = -1;
};

}  // namespace kaleidra
