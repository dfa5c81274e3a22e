// The composer of the chat page: /me and /do suggestions, the placeholder form
// and sending.
#include "core/chat/OverlayChatState.h"

#include "core/chat/ComposerCommands.h"
#include "core/chat/SettingsChangedNotifier.h"
#include "core/net/NetworkController.h"
#include "core/settings/SettingsService.h"

namespace kaleidra {

// Composer paths ask the page for focus through this one signal.
void OverlayChatState::forceFocus() {
    emit focusRequested();
}

void OverlayChatState::setSuggestions(QStringList list) {
    // An equal list returns early, with no suspension and no region update. A new list is stored
    // inside a suspension, so the region update waits for the 120 ms settle.
    if (list == suggestions_.value()) return;
    withSuspendedRegionUpdates([&] { suggestions_.set(std::move(list)); });
}

void OverlayChatState::handleTextChanged(const QString& text) {
    const auto detected = ComposerCommands::detect(text);
    // Text that is not a command hides the list. Otherwise the command is remembered and its
    // actions are filtered by the typed query; any command other than "me" uses the /do list.
    if (!detected) {
        hideSuggestions();
        forceFocus();
        return;
    }
    currentCommand_ = detected->command;
    const QStringList& actions = detected->command == QLatin1String("me") ? meActions_ : doActions_;
    setSuggestions(ComposerCommands::filter(actions, detected->query));
    forceFocus();
}

void OverlayChatState::hideSuggestions() {
    currentCommand_.clear();
    setSuggestions({});
}

void OverlayChatState::chooseCommand(const QString& command) {
    // Other commands are ignored. The text change is queued to run after the current event is
    // handled; the command line is set and then the command's full list is shown, all under one
    // suspension.
    if (command != QLatin1String("me") && command != QLatin1String("do")) return;
    forceFocus();
    QMetaObject::invokeMethod(
        this,
        [this, command] {
            withSuspendedRegionUpdates([&] {
                emit composerTextRequested(ComposerCommands::commandLine(command, QString()));
                currentCommand_ = command;
                setSuggestions(command == QLatin1String("me") ? meActions_ : doActions_);
            });
            forceFocus();
        },
        Qt::QueuedConnection);
}

void OverlayChatState::applySuggestion(const QString& action) {
    withSuspendedRegionUpdates([&] {
        // Does nothing without a current command. The command is copied first because
        // hideSuggestions clears currentCommand_, and a template with placeholders opens the form
        // instead of filling the composer.
        if (currentCommand_.isEmpty()) return;
        const QString command = currentCommand_;
        if (ComposerCommands::hasPlaceholders(action)) {
            hideSuggestions();
            showPlaceholderDialog(command, action);
            return;
        }
        emit composerTextRequested(ComposerCommands::commandLine(command, action));
        hideSuggestions();
        forceFocus();
    });
}

void OverlayChatState::showPlaceholderDialog(const QString& command, const QString& templateText) {
    // The form is reset and then gets one empty value per placeholder name, in the order of the
    // names.
    form_ = PlaceholderForm{};
    form_.shown = true;
    form_.command = command;
    form_.templateText = templateText;
    form_.names = ComposerCommands::extractPlaceholders(templateText);
    for (qsizetype i = 0; i < form_.names.size(); ++i) form_.values.append(QString());
    emit placeholderFormChanged();
    emit changed();
}

void OverlayChatState::setPlaceholderValue(int index, const QString& value) {
    // Ignored when the form is hidden or the index is out of range. Nothing is emitted, so typing
    // in a field does not redraw the page.
    if (!form_.shown || index < 0 || index >= form_.values.size()) return;
    form_.values[index] = value;
}

void OverlayChatState::submitPlaceholderDialog() {
    if (!form_.shown) return;
    // The line is built before the form is reset, then sent like a typed line; sendMessage drops
    // it if it trims to nothing.
    const QString line = ComposerCommands::commandLine(
        form_.command, ComposerCommands::fill(form_.templateText, form_.names, form_.values));
    form_ = PlaceholderForm{};
    emit placeholderFormChanged();
    emit changed();
    sendMessage(line);
}

void OverlayChatState::cancelPlaceholderDialog() {
    // Does nothing when the form is hidden.
    if (!form_.shown) return;
    form_ = PlaceholderForm{};
    emit placeholderFormChanged();
    emit changed();
}

void OverlayChatState::sendMessage(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    // Clears the composer through composerTextRequested and hides the suggestions before sending.
    // In the collapsed scene tab the unread count grows, and on the entornos tab every entorno
    // flag is set to true.
    emit composerTextRequested(QString());
    hideSuggestions();
    if (collapsed_ && activeTab_ == ChatTab::escenas) ++unreadScene_;
    if (activeTab_ == ChatTab::entornos) {
        for (auto it = entornoUnread_.begin(); it != entornoUnread_.end(); ++it) it.value() = true;
    }
    switch (activeTab_) {
    case ChatTab::escenas: network_.sendSceneMessage(trimmed); break;
    case ChatTab::radio: network_.sendRadioMessage(trimmed, wireName(selectedRadioChannel_)); break;
    case ChatTab::entornos: break;
    }
    // The line is listed when the server sends it back.
    emit changed();
}

void OverlayChatState::loadSettings() {
    // Without settings both action lists keep their values. The placement request is sent before
    // the redraw.
    if (settings_) {
        meActions_ = settings_->getMeActions();
        doActions_ = settings_->getDoActions();
    }
    emit placementRequested();
    emit changed();
}

void OverlayChatState::onSettingsChanged() {
    const SettingsChangedValue& value = settingsChangedNotifier().value();
    if (!value) return;
    // Only keys present in the change replace a list.
    if (value->contains(QStringLiteral("meActions"))) meActions_ = value->value(QStringLiteral("meActions"));
    if (value->contains(QStringLiteral("doActions"))) doActions_ = value->value(QStringLiteral("doActions"));
    emit changed();
}

}  // namespace kaleidra
