/*
 * Keeps every preference in one in-memory map. Reads are served only from that map. Each write
 * changes the map first and then hands that one key to the subclass's backing storage. reload
 * replaces the whole map with what the storage holds now.
 */
#include "CachedPreferencesStore.h"

namespace kaleidra {

void CachedPreferencesStore::reload() { cache_ = readBacking(); }

template <typename T>
std::optional<T> CachedPreferencesStore::read(const QString& key) const {
    auto it = cache_.constFind(key);
    if (it == cache_.constEnd()) return std::nullopt;
    // A key stored with another type reads as none: a bool read through getString gives none, not
    // its text.
    if (const T* value = std::get_if<T>(&*it)) return *value;
    return std::nullopt;
}

std::optional<QString> CachedPreferencesStore::getString(const QString& key) const { return read<QString>(key); }
std::optional<bool> CachedPreferencesStore::getBool(const QString& key) const { return read<bool>(key); }
std::optional<double> CachedPreferencesStore::getDouble(const QString& key) const { return read<double>(key); }
std::optional<QStringList> CachedPreferencesStore::getStringList(const QString& key) const {
    return read<QStringList>(key);
}

void CachedPreferencesStore::write(const QString& key, const std::optional<PreferenceValue>& value) {
    // The cached view follows the write even when the backing storage refused it:
    // this window keeps working with what the user chose.
    if (value) {
        cache_.insert(key, *value);
    } else {
        cache_.remove(key);
    }
    // Called after the map has changed, so a subclass reading cachedValues() during the write
    // already sees the new value.
    writeBacking(key, value);
}

void CachedPreferencesStore::setString(const QString& key, const QString& value) { write(key, value); }
void CachedPreferencesStore::setBool(const QString& key, bool value) { write(key, value); }
void CachedPreferencesStore::setDouble(const QString& key, double value) { write(key, value); }
void CachedPreferencesStore::setStringList(const QString& key, const QStringList& value) { write(key, value); }
// Removal is a write of no value, so it updates the map and the storage the same way.
void CachedPreferencesStore::remove(const QString& key) { write(key, std::nullopt); }

// QMap keeps its keys sorted, so the list comes back in ascending order.
QStringList CachedPreferencesStore::keys() const { return cache_.keys(); }

}  // namespace kaleidra
