#pragma once

#include "AppTheme.h"
#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "core/settings/PreferencesStore.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

// The theme list (the built-in ones, then the imported ones in stored order) and
// the current theme, one per window. Persists the choice under
// "selected_theme_id" and the imported themes under "custom_themes_json",
// reloading the store before each read and write: the other window may have
// written. Listeners are told after every change and re-read the state.
class ThemeService : public QObject {
    Q_OBJECT
public:
    struct ImportResult {
        bool ok = false;
        QString error;  // "Invalid theme JSON: ..." when not ok
    };

    // `store` may be null: only the built-in themes, nothing saved.
    ThemeService(PreferencesStore* store, Scheduler& scheduler, QObject* parent = nullptr);

    // Loads the imported themes, then the stored choice; notifies.
    void initialize();

    const QList<AppTheme>& themes() const { return themes_; }
    // The default theme when none is current.
    const AppTheme& currentTheme() const;
    bool hasCurrentTheme() const { return current_.has_value(); }
    QColor teamColor(const QString& team) const { return currentTheme().getTeamColor(team); }
    static bool isBuiltIn(const QString& id);

    // Selects the first theme with that id. A theme not in memory (the other window
    // may just have imported it) is looked for again in the store up to three
    // times, 200 ms apart, before "default" is taken. A newer selection (also the
    // one an import makes) cancels a pending search. With `save`, the taken id is stored.
    void setTheme(const QString& id, bool save = true);
    // Adds or replaces an imported theme, moves it to the end, saves and selects it.
    ImportResult importTheme(const QString& jsonText);
    // Removes an imported theme; "default" is selected when it was the current one.
    // Built-in ids are ignored.
    void deleteTheme(const QString& id);

    // Called synchronously after each change.
    [[nodiscard]] Subscription listen(QObject* context, std::function<void()> listener);

signals:
    void changed();

private:
    void loadThemes();
    void loadSelection();
    void saveCustomThemes();
    const AppTheme* find(const QString& id) const;
    void searchStore(const QString& id, bool save, int attempt);
    void apply(const AppTheme& theme, bool save);
    void cancelSearch();
    void notify();

    PreferencesStore* store_;
    Scheduler& scheduler_;
    QList<AppTheme> themes_;
    std::optional<AppTheme> current_;
    Scheduler::TimerId retry_ = Scheduler::kNoTimer;
    ValueNotifier<quint64> changes_{0};
};

}  // namespace kaleidra
