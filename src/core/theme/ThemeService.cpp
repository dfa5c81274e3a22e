/*
 * Keeps the theme list and the current theme in memory, rebuilding the list from the built-in
 * themes plus the JSON texts in the store, and resolves each selection against it. setTheme looks
 * in memory first; otherwise searchStore reloads the store and reschedules itself on the Scheduler
 * until its attempts run out, then takes the default. Every change of the current theme goes
 * through apply or loadSelection, and both end in notify. retry_ holds the pending search timer,
 * and cancelSearch must run before any new selection so a stale search cannot overwrite it.
 */
#include "ThemeService.h"

#include "BuiltInThemes.h"
#include "core/common/Logger.h"
#include "core/settings/PreferenceKeys.h"

namespace kaleidra {

namespace {
// setTheme starts counting at 1, so attempts 1 and 2 each schedule a retry and attempt 3 falls
// back to the default: three store reads in all.
constexpr int kSearchAttempts = 3;
constexpr Scheduler::Duration kSearchPause{200};
}  // namespace

ThemeService::ThemeService(PreferencesStore* store, Scheduler& scheduler, QObject* parent)
    : QObject(parent), store_(store), scheduler_(scheduler), themes_(BuiltInThemes::all()) {}

bool ThemeService::isBuiltIn(const QString& id) { return BuiltInThemes::contains(id); }

const AppTheme& ThemeService::currentTheme() const {
    // The default is returned without being stored, so hasCurrentTheme stays false until
    // initialize or a selection fills current_.
    return current_ ? *current_ : BuiltInThemes::defaultTheme();
}

// The scan returns the first match. The pointer goes stale as soon as themes_ is reassigned or
// edited, which is why callers copy the theme before acting on it.
const AppTheme* ThemeService::find(const QString& id) const {
    for (const AppTheme& theme : themes_) {
        if (theme.id() == id) return &theme;
    }
    return nullptr;
}

Subscription ThemeService::listen(QObject* context, std::function<void()> listener) {
    return changes_.listen(context, std::move(listener));
}

void ThemeService::notify() {
    // Incrementing means every notify stores a value that differs from the last one, even when the
    // same theme is applied again.
    changes_.set(changes_.value() + 1);
    emit changed();
}

void ThemeService::initialize() {
    // A pending search from an earlier setTheme would otherwise apply its theme after this reload.
    cancelSearch();
    loadThemes();
    loadSelection();
}

void ThemeService::loadThemes() {
    // The list restarts from the built-ins, so themes that are no longer stored drop out. Because
    // built-ins come first, find always prefers a built-in id.
    themes_ = BuiltInThemes::all();
    if (!store_) return;
    store_->reload();
    const QStringList stored = store_->getStringList(prefkeys::kCustomThemesJson).value_or(QStringList());
    for (const QString& text : stored) {
        AppThemeResult result = AppTheme::fromJsonText(text);
        if (!result.ok()) {
            klog(QStringLiteral("Error loading custom theme: ") + result.error);
            continue;
        }
        // A stored theme never shadows a built-in one; of two with one id the first wins.
        if (!find(result.theme->id())) themes_.append(*result.theme);
    }
}

void ThemeService::loadSelection() {
    std::optional<QString> id;
    if (store_) {
        store_->reload();
        id = store_->getString(prefkeys::kSelectedThemeId);
    }
    // A stored id that is no longer in the list falls back to the default at once. Unlike
    // setTheme, no retry search is made.
    const AppTheme* theme = id ? find(*id) : nullptr;
    current_ = theme ? *theme : BuiltInThemes::defaultTheme();
    notify();
}

void ThemeService::saveCustomThemes() {
    if (!store_) return;
    store_->reload();
    QStringList texts;
    for (const AppTheme& theme : themes_) {
        // Built-in themes are filtered out by id, so only imported themes are written, in list
        // order.
        if (!isBuiltIn(theme.id())) texts.append(theme.toJsonText());
    }
    store_->setStringList(prefkeys::kCustomThemesJson, texts);
}

void ThemeService::cancelSearch() {
    scheduler_.cancel(retry_);
    retry_ = Scheduler::kNoTimer;
}

void ThemeService::apply(const AppTheme& theme, bool save) {
    current_ = theme;
    notify();
    if (save && store_) {
        store_->reload();
        store_->setString(prefkeys::kSelectedThemeId, theme.id());
    }
}

void ThemeService::setTheme(const QString& id, bool save) {
    cancelSearch();
    if (const AppTheme* theme = find(id)) {
        // The copy keeps the theme valid while notify runs listeners, which may reload or edit
        // themes_, and while apply then saves its id.
        const AppTheme chosen = *theme;
        apply(chosen, save);
        return;
    }
    klog(QStringLiteral("[ThemeService] Theme ") + id + QStringLiteral(" not found in memory. Reloading from disk..."));
    searchStore(id, save, 1);
}

void ThemeService::searchStore(const QString& id, bool save, int attempt) {
    // This timer has just fired, so it is forgotten and a later cancelSearch does not target it.
    retry_ = Scheduler::kNoTimer;
    loadThemes();
    if (const AppTheme* theme = find(id)) {
        klog(QStringLiteral("[ThemeService] Found theme %1 after %2 attempts").arg(id).arg(attempt));
        const AppTheme chosen = *theme;
        apply(chosen, save);
        return;
    }
    if (attempt < kSearchAttempts) {
        klog(QStringLiteral("[ThemeService] Theme %1 not found, retrying (%2/%3)...")
                 .arg(id)
                 .arg(attempt)
                 .arg(kSearchAttempts));
        // Example: attempt 1 misses and schedules attempt 2, which misses and schedules 3; attempt
        // 3 then reaches the fallback below.
        retry_ = scheduler_.singleShot(kSearchPause, this, [this, id, save, attempt] {
            searchStore(id, save, attempt + 1);
        });
        return;
    }
    // With save, the stored choice becomes the default's id.
    apply(BuiltInThemes::defaultTheme(), save);
}

ThemeService::ImportResult ThemeService::importTheme(const QString& jsonText) {
    AppThemeResult result = AppTheme::fromJsonText(jsonText);
    QString error = result.error;
    // A parse error takes precedence; only a parsed theme is checked against the built-in ids.
    if (result.ok() && isBuiltIn(result.theme->id())) {
        error = QStringLiteral("Cannot overwrite built-in theme ") + result.theme->id();
    }
    if (!error.isEmpty()) return {false, QStringLiteral("Invalid theme JSON: ") + error};

    const AppTheme theme = *result.theme;
    // Removing any theme with that id and then appending it replaces the old one and moves it to
    // the end.
    themes_.removeIf([&](const AppTheme& t) { return t.id() == theme.id(); });
    themes_.append(theme);
    // Saving first puts the theme in memory, so setTheme finds it immediately and starts no
    // search.
    saveCustomThemes();
    setTheme(theme.id(), true);
    return {true, {}};
}

void ThemeService::deleteTheme(const QString& id) {
    if (isBuiltIn(id)) return;
    // This must be read before removal, because afterwards the id is gone from the list.
    const bool wasCurrent = current_ && current_->id() == id;
    themes_.removeIf([&](const AppTheme& t) { return t.id() == id; });
    if (wasCurrent) {
        setTheme(BuiltInThemes::kDefaultId, true);
    } else {
        // setTheme notifies on its own; otherwise listeners still need to see the shorter list.
        notify();
    }
    saveCustomThemes();
}

}  // namespace kaleidra
