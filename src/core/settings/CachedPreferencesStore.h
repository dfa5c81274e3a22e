#pragma once

#include "PreferenceValue.h"
#include "PreferencesStore.h"

#include <QMap>

#include <optional>

namespace kaleidra {

// The part every store shares: typed reads from a cached view, and writes that
// change one key in both the cached view and the backing storage. Subclasses
// only say how the backing storage is read and how one key is written to it.
class CachedPreferencesStore : public PreferencesStore {
public:
    using Values = QMap<QString, PreferenceValue>;

    void reload() override;

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;

    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void setDouble(const QString& key, double value) override;
    void setStringList(const QString& key, const QStringList& value) override;

    void remove(const QString& key) override;
    QStringList keys() const override;

protected:
    // Everything the backing storage holds now; an unreadable storage gives no values.
    virtual Values readBacking() = 0;
    // Writes one key (no value: removes it), leaving every other key as the
    // backing storage holds it at that moment. False when the write failed.
    virtual bool writeBacking(const QString& key, const std::optional<PreferenceValue>& value) = 0;
    // This window's view, already holding the value being written.
    const Values& cachedValues() const { return cache_; }

private:
    template <typename T>
    std::optional<T> read(const QString& key) const;
    void write(const QString& key, const std::optional<PreferenceValue>& value);

    Values cache_;
};

}  // namespace kaleidra
