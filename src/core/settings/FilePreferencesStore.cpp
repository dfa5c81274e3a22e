/*
 * Keeps preferences in one JSON file that several processes share. Reads parse the whole file into
 * values without locking. Each write takes a lock file beside it, re-reads the file under that
 * lock, changes one member and replaces the file through QSaveFile, retrying the replace a few
 * times. readFile sorts the file into missing, valid, corrupt or unreadable, and that state
 * decides both what readBacking returns and how writeBacking builds the object it writes.
 * lastReported_ is shared by reads and writes, so a problem is logged once until the state
 * changes.
 */
#include "FilePreferencesStore.h"

#include "core/common/Logger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cmath>

namespace kaleidra {

namespace {

using OrderedJson = nlohmann::ordered_json;

// How long a write waits for the lock file before giving up without saving; acquire checks it with
// a QDeadlineTimer.
constexpr int kLockTimeoutMs = 3000;
// Total tries of replaceFile per write, counting the first; with 3 the pauses between tries are 5
// ms and then 10 ms.
constexpr int kReplaceAttempts = 3;

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Turns one value into JSON; any value that is not text, bool or number is taken as a string list.
OrderedJson toJson(const PreferenceValue& value) {
    if (const auto* s = std::get_if<QString>(&value)) return utf8(*s);
    if (const auto* b = std::get_if<bool>(&value)) return *b;
    if (const auto* d = std::get_if<double>(&value)) {
        // JSON has no NaN or infinity; such a value is stored as null and reads as no value.
        return std::isfinite(*d) ? OrderedJson(*d) : OrderedJson(nullptr);
    }
    OrderedJson list = OrderedJson::array();
    for (const QString& item : std::get<QStringList>(value)) list.push_back(utf8(item));
    return list;
}

// Members of a type the store does not know are left alone (not read, but kept).
std::optional<PreferenceValue> fromJson(const OrderedJson& value) {
    switch (value.type()) {
        case OrderedJson::value_t::string:
            return PreferenceValue(fromUtf8(value.get_ref<const std::string&>()));
        case OrderedJson::value_t::boolean:
            return PreferenceValue(value.get<bool>());
        // Every JSON number, integer or not, is read back as a double, so a stored 3 reads as 3.0.
        case OrderedJson::value_t::number_integer:
        case OrderedJson::value_t::number_unsigned:
        case OrderedJson::value_t::number_float:
            return PreferenceValue(value.get<double>());
        case OrderedJson::value_t::array: {
            QStringList list;
            for (const auto& item : value) {
                // One non-string item makes the whole array unreadable, so the member is skipped
                // on read but stays in the file.
                if (!item.is_string()) return std::nullopt;
                list.append(fromUtf8(item.get_ref<const std::string&>()));
            }
            return PreferenceValue(list);
        }
        default:
            return std::nullopt;
    }
}

// Waits for the lock in short steps: the other process holds it only for the
// length of one small file write.
bool acquire(QLockFile& lock) {
    // The pauses double from 1 ms and are capped at 8 ms (1, 2, 4, 8, 8 ...) until the deadline
    // passes.
    QDeadlineTimer deadline(kLockTimeoutMs);
    int pause = 1;
    while (!lock.tryLock(0)) {
        // tryLock(0) never blocks. A permission or unknown error gives up at once, while a lock
        // held by another process is waited for.
        if (lock.error() == QLockFile::PermissionError || lock.error() == QLockFile::UnknownError) return false;
        if (deadline.hasExpired()) return false;
        QThread::msleep(pause);
        pause = std::min(pause * 2, 8);
    }
    return true;
}

}  // namespace

FilePreferencesStore::FilePreferencesStore(QString path) : path_(std::move(path)) { reload(); }

// Both processes reach the same per-user file here unless a constructor is given another path.
QString FilePreferencesStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kaleidra/preferences.json");
}

// Sorts the file without changing anything. No file or whitespace-only content is Missing; a
// directory or a failed open or read is Unreadable; text that is not a JSON object is Corrupt. raw
// is kept whenever the read succeeds, so a corrupt file can still be copied.
FilePreferencesStore::Snapshot FilePreferencesStore::readFile() const {
    Snapshot snap;
    QFile file(path_);
    if (!file.exists()) return snap;
    if (QFileInfo(path_).isDir() || !file.open(QIODevice::ReadOnly)) {
        snap.state = FileState::Unreadable;
        return snap;
    }
    snap.raw = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        snap.state = FileState::Unreadable;
        return snap;
    }
    if (snap.raw.trimmed().isEmpty()) {
        // An empty file is what a crash before the first write may leave: no values.
        snap.state = FileState::Missing;
        return snap;
    }
    // Parses without exceptions: a syntax error gives a discarded value instead, and a valid array
    // or bare number also counts as corrupt.
    OrderedJson parsed = OrderedJson::parse(snap.raw.constData(), snap.raw.constData() + snap.raw.size(), nullptr,
                                            /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        snap.state = FileState::Corrupt;
        return snap;
    }
    snap.state = FileState::Ok;
    snap.object = std::move(parsed);
    return snap;
}

void FilePreferencesStore::logProblem(FileState state) {
    // Reloads are frequent: report a problem once, not on every reload.
    if (state == lastReported_) return;
    // Missing is recorded but never logged, so a Corrupt that follows a Missing is reported again.
    lastReported_ = state;
    if (state == FileState::Corrupt) {
        klog(QStringLiteral("[Settings] Preferences file is not valid JSON, using no values: ") + path_);
    } else if (state == FileState::Unreadable) {
        klog(QStringLiteral("[Settings] Preferences file cannot be read, using no values: ") + path_);
    }
}

// Only an Ok file yields values. Members that fromJson cannot read are left out of the values,
// including nulls stored for non-finite numbers.
CachedPreferencesStore::Values FilePreferencesStore::readBacking() {
    const Snapshot snap = readFile();
    logProblem(snap.state);
    Values values;
    if (snap.state != FileState::Ok) return values;
    for (auto it = snap.object.begin(); it != snap.object.end(); ++it) {
        if (auto value = fromJson(it.value())) values.insert(fromUtf8(it.key()), *value);
    }
    return values;
}

// Replaces any earlier .corrupt copy. QSaveFile renames its temporary file only on commit, so a
// failed write leaves the old copy in place.
bool FilePreferencesStore::keepCorruptCopy(const QByteArray& raw) {
    QSaveFile copy(path_ + QStringLiteral(".corrupt"));
    if (!copy.open(QIODevice::WriteOnly)) return false;
    copy.write(raw);
    return copy.commit();
}

// isNew is taken before QSaveFile creates anything. A new file gets owner-only read and write, and
// an existing file is not given new permissions here.
bool FilePreferencesStore::replaceFile(const OrderedJson& object) {
    const bool isNew = !QFile::exists(path_);
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Indented by two spaces with a trailing newline. With ensure_ascii off, non-ASCII text stays
    // as UTF-8, and invalid UTF-8 is replaced instead of throwing.
    const std::string text = object.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
    file.write(text.data(), qint64(text.size()));
    if (isNew) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.commit();
}

// The steps run in order: folder, lock, fresh read, merge, replace. Re-reading under the lock
// keeps keys another process wrote since this window last read the file. The lock is released when
// lock goes out of scope, on every return.
bool FilePreferencesStore::writeBacking(const QString& key, const std::optional<PreferenceValue>& value) {
    const QString dir = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(dir)) {
        klog(QStringLiteral("[Settings] Cannot create the preferences folder: ") + dir);
        return false;
    }
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!acquire(lock)) {
        klog(QStringLiteral("[Settings] Preferences file is locked, not saved: ") + key);
        return false;
    }

    Snapshot snap = readFile();
    logProblem(snap.state);
    OrderedJson object = OrderedJson::object();
    switch (snap.state) {
        // A file that exists but cannot be read is left alone, since replacing it would lose
        // whatever it holds.
        case FileState::Unreadable:
            klog(QStringLiteral("[Settings] Preferences file cannot be read, not saved: ") + key);
            return false;
        case FileState::Corrupt:
            // Keep the damaged file for the user, then start again from what this
            // window last knew, which already holds the new value.
            if (!keepCorruptCopy(snap.raw)) {
                klog(QStringLiteral("[Settings] Cannot keep a copy of the damaged preferences file, not saved: ") + key);
                return false;
            }
            // Every cached value is written, not just the changed key, because the corrupt file
            // gives nothing to merge into.
            for (auto it = cachedValues().cbegin(); it != cachedValues().cend(); ++it) {
                object[utf8(it.key())] = toJson(it.value());
            }
            break;
        case FileState::Ok:
            object = std::move(snap.object);
            break;
        // Missing starts from an empty object, so the first write creates a file holding only this
        // key.
        case FileState::Missing:
            break;
    }

    const std::string name = utf8(key);
    if (value) {
        object[name] = toJson(*value);
    } else if (snap.state == FileState::Ok && !object.contains(name)) {
        return true;  // nothing to remove
    } else {
        object.erase(name);
    }

    // On Windows a reader of the other process may hold the file open for a moment,
    // which makes the replacing rename fail: try again shortly.
    bool written = replaceFile(object);
    for (int attempt = 1; !written && attempt < kReplaceAttempts; ++attempt) {
        QThread::msleep(5 * attempt);
        written = replaceFile(object);
    }
    if (!written) {
        klog(QStringLiteral("[Settings] Cannot write the preferences file, not saved: ") + key);
        return false;
    }
    // A successful write shows the file is usable again, so the next problem will be logged.
    lastReported_ = FileState::Ok;
    return true;
}

}  // namespace kaleidra
