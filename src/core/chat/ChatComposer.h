#pragma once

#include "core/common/EventSource.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kaleidra {

// The composer of the chat page: /me and /do detection with the filtered list of
// ready-made actions, the command chips, and the placeholder form of an action
// with %placeholders%. It never sends: a finished line goes out on lineSubmitted.
class ChatComposer final : public QObject {
    Q_OBJECT
public:
    struct PlaceholderForm {
        bool shown = false;
        QString command;
        QString templateText;
        QStringList names;
        QStringList values;  // one per name
    };
    // Runs a change of what the composer shows with region updates held back.
    using RegionHold = std::function<void(const std::function<void()>& change)>;

    explicit ChatComposer(RegionHold holdRegion, QObject* parent = nullptr);

    const QString& currentCommand() const { return currentCommand_; }
    ValueNotifier<QStringList>& suggestions() { return suggestions_; }
    const QStringList& meActions() const { return meActions_; }
    const QStringList& doActions() const { return doActions_; }
    void setActions(const QStringList& meActions, const QStringList& doActions);
    void setMeActions(const QStringList& actions) { meActions_ = actions; }
    void setDoActions(const QStringList& actions) { doActions_ = actions; }
    const PlaceholderForm& placeholderForm() const { return form_; }

    void handleTextChanged(const QString& text);
    void hideSuggestions();
    // A "/me" or "/do" chip.
    void chooseCommand(const QString& command);
    void applySuggestion(const QString& action);
    void showPlaceholderDialog(const QString& command, const QString& templateText);
    void setPlaceholderValue(int index, const QString& value);
    void submitPlaceholderDialog();
    void cancelPlaceholderDialog();
    // After a line went out: the field empties and the suggestions close.
    void clearAfterSend();

signals:
    void changed();
    // Set the composer's text (caret at the end).
    void composerTextRequested(const QString& text);
    void focusRequested();
    void placeholderFormChanged();
    // A line built by the placeholder form, to be sent like a typed one.
    void lineSubmitted(const QString& line);

private:
    void setSuggestions(QStringList list);

    RegionHold holdRegion_;
    QString currentCommand_;
    ValueNotifier<QStringList> suggestions_;
    QStringList meActions_;
    QStringList doActions_;
    PlaceholderForm form_;
};

}  // namespace kaleidra
