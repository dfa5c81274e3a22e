#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// Per-user key-value store with typed values. Reads come from a cached view;
// reload() refreshes that view from the backing store (another process may have
// written it). Writes update the cached view and the backing store at once.
// A read of a key holding a value of another type gives no value.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual void reload() = 0;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setDouble(const QString& key, double value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;

    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
};

}  // namespace kaleidra
