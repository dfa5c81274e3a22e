#pragma once

#include "core/common/EventSource.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace kaleidra {

class ThemeService;

// One theme in the appearance list: its primary colour in a circle (ringed in
// white when current), its name (bold when current), then a check mark when
// current or, for an imported theme that is not current, a delete button.
class ThemeRow : public QAbstractButton {
    Q_OBJECT
public:
    ThemeRow(const QString& name, const QColor& primary, bool current, bool deletable, QWidget* parent = nullptr);
    bool isCurrent() const { return current_; }

signals:
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool current_;
};

// Appearance: every theme of the service, tap to choose, delete imported ones
// after a confirmation, import one from JSON. Redraws on every theme change.
class ThemeSettingsSection : public QWidget {
    Q_OBJECT
public:
    // `notify` shows a notice at the bottom of the window (error: in red).
    using Notify = std::function<void(const QString& text, bool error)>;

    ThemeSettingsSection(ThemeService& themes, Notify notify, QWidget* parent = nullptr);

    QList<ThemeRow*> rows() const;

private:
    void rebuild();
    void import(const QString& json);

    ThemeService& themes_;
    Notify notify_;
    QVBoxLayout* list_;
    Subscription subscription_;
};

}  // namespace kaleidra
