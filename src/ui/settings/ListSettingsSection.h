#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kaleidra {

// One list of ready-made actions (/me or /do): the title, a scrolling box of at
// most 150 px with a remove button per row, and a field with an add button.
// It only draws what it is given and reports what the user does.
class ListSettingsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBoxHeight = 150;

    ListSettingsSection(const QString& title, const QString& hint, QWidget* parent = nullptr);

    void setActions(const QStringList& actions);
    // The field's text (left alone when it already shows it, so the cursor stays).
    void setText(const QString& text);
    QLineEdit* field() const { return field_; }

signals:
    void textEdited(const QString& text);
    void addRequested();
    void removeRequested(int index);

private:
    QVBoxLayout* rows_;
    QScrollArea* scroll_;
    QLineEdit* field_;
    QStringList actions_;
};

}  // namespace kaleidra
