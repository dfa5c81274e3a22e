#pragma once

#include "CachedPreferencesStore.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

namespace kaleidra {

// Preferences kept in one per-user JSON file, shared by the main window's and the
// settings window's processes. Every write takes a lock file beside it, re-reads
// the file, changes only its own key and replaces the file atomically, so two
// processes writing different keys never undo each other. Reads need no lock.
//
// A file that is not valid JSON counts as empty; the first write keeps a copy of
// it as "<file>.corrupt" before replacing it. A file that exists but cannot be
// read is never replaced. File format: docs/preferences.md.
class FilePreferencesStore : public CachedPreferencesStore {
public:
    // Loads the file at once.
    explicit FilePreferencesStore(QString path = defaultPath());

    // <GenericConfigLocation>/Kaleidra/preferences.json
    static QString defaultPath();
    const QString& path() const { return path_; }

protected:
    Values readBacking() override;
    bool writeBacking(const QString& key, const std::optional<PreferenceValue>& value) override;

private:
    enum class FileState { Missing, Ok, Corrupt, Unreadable };
    struct Snapshot {
        FileState state = FileState::Missing;
        nlohmann::ordered_json object;
        QByteArray raw;
    };
    Snapshot readFile() const;
    void logProblem(FileState state);
    bool keepCorruptCopy(const QByteArray& raw);
    bool replaceFile(const nlohmann::ordered_json& object);

    QString path_;
    FileState lastReported_ = FileState::Ok;
};

}  // namespace kaleidra
