#include "core/chat/ChatComposer.h"

#include "core/chat/ComposerCommands.h"

namespace kaleidra {

ChatComposer::ChatComposer(RegionHold holdRegion, QObject* parent)
    : QObject(parent), holdRegion_(std::move(holdRegion)) {}

void ChatComposer::setActions(const QStringList& meActions, const QStringList& doActions) {
    meActions_ = meActions;
    doActions_ = doActions;
}

void ChatComposer::setSuggestions(QStringList list) {
    if (list == suggestions_.value()) return;
    holdRegion_([&] { suggestions_.set(std::move(list)); });
}

void ChatComposer::handleTextChanged(const QString& text) {
    const auto detected = ComposerCommands::detect(text);
    if (!detected) {
        hideSuggestions();
        emit focusRequested();
        return;
    }
    currentCommand_ = detected->command;
    const QStringList& actions = detected->command == QLatin1String("me") ? meActions_ : doActions_;
    setSuggestions(ComposerCommands::filter(actions, detected->query));
    emit focusRequested();
}

void ChatComposer::hideSuggestions() {
    currentCommand_.clear();
    setSuggestions({});
}

void ChatComposer::chooseCommand(const QString& command) {
    if (command != QLatin1String("me") && command != QLatin1String("do")) return;
    emit focusRequested();
    QMetaObject::invokeMethod(
        this,
        [this, command] {
            holdRegion_([&] {
                emit composerTextRequested(ComposerCommands::commandLine(command, QString()));
                currentCommand_ = command;
                setSuggestions(command == QLatin1String("me") ? meActions_ : doActions_);
            });
            emit focusRequested();
        },
        Qt::QueuedConnection);
}

void ChatComposer::applySuggestion(const QString& action) {
    holdRegion_([&] {
        if (currentCommand_.isEmpty()) return;
        const QString command = currentCommand_;
        if (ComposerCommands::hasPlaceholders(action)) {
            hideSuggestions();
            showPlaceholderDialog(command, action);
            return;
        }
        emit composerTextRequested(ComposerCommands::commandLine(command, action));
        hideSuggestions();
        emit focusRequested();
    });
}

void ChatComposer::showPlaceholderDialog(const QString& command, const QString& templateText) {
    form_ = PlaceholderForm{};
    form_.shown = true;
    form_.command = command;
    form_.templateText = templateText;
    form_.names = ComposerCommands::extractPlaceholders(templateText);
    for (qsizetype i = 0; i < form_.names.size(); ++i) form_.values.append(QString());
    emit placeholderFormChanged();
    emit changed();
}

void ChatComposer::setPlaceholderValue(int index, const QString& value) {
    if (!form_.shown || index < 0 || index >= form_.values.size()) return;
    form_.values[index] = value;
}

void ChatComposer::submitPlaceholderDialog() {
    if (!form_.shown) return;
    const QString line = ComposerCommands::commandLine(
        form_.command, ComposerCommands::fill(form_.templateText, form_.names, form_.values));
    form_ = PlaceholderForm{};
    emit placeholderFormChanged();
    emit changed();
    emit lineSubmitted(line);
}

void ChatComposer::cancelPlaceholderDialog() {
    if (!form_.shown) return;
    form_ = PlaceholderForm{};
    emit placeholderFormChanged();
    emit changed();
}

void ChatComposer::clearAfterSend() {
    emit composerTextRequested(QString());
    hideSuggestions();
}

}  // namespace kaleidra
