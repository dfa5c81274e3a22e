#pragma once

#include "CachedPreferencesStore.h"

#include <memory>

namespace kaleidra {

// In-memory store with the same semantics as the file store: a cached view that
// only reload() refreshes, over a backing map. Stores built on one shared backing
// behave like the two windows' views of one preferences file:
//
//   MemoryPreferencesStore main;
//   MemoryPreferencesStore settingsWindow(main.backing());
//   settingsWindow.setString("k", "v");   // main.getString("k") is still empty
//   main.reload();                        // now it is "v"
class MemoryPreferencesStore : public CachedPreferencesStore {
public:
    struct Backing {
        Values values;
        int writes = 0;              // successful writes and removals, for tests
        bool failWrites = false;     // simulate a storage that refuses writes
    };

    // A new, empty backing map unless one is given. The cached view starts loaded.
    explicit MemoryPreferencesStore(std::shared_ptr<Backing> backing = nullptr);

    std::shared_ptr<Backing> backing() const { return backing_; }

protected:
    Values readBacking() override;
    bool writeBacking(const QString& key, const std::optional<PreferenceValue>& value) override;

private:
    std::shared_ptr<Backing> backing_;
};

}  // namespace kaleidra
