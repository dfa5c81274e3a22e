/*
 * Keeps preferences in a shared in-memory map: reads copy the whole map into the cached view, and
 * writes change one map entry and count it.
 */
#include "MemoryPreferencesStore.h"

namespace kaleidra {

MemoryPreferencesStore::MemoryPreferencesStore(std::shared_ptr<Backing> backing)
    : backing_(backing ? std::move(backing) : std::make_shared<Backing>()) {
    reload();
}

CachedPreferencesStore::Values MemoryPreferencesStore::readBacking() { return backing_->values; }

bool MemoryPreferencesStore::writeBacking(const QString& key, const std::optional<PreferenceValue>& value) {
    // A refused write leaves both the map and the counter unchanged.
    if (backing_->failWrites) return false;
    if (value) {
        backing_->values.insert(key, *value);
    } else {
        backing_->values.remove(key);
    }
    ++backing_->writes;
    return true;
}

}  // namespace kaleidra
