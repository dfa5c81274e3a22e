// libFuzzer target: loading the preferences file and reading every known key.
#include "FuzzSupport.h"
#include "core/settings/FilePreferencesStore.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kaleidra;

namespace {
// One temporary directory serves the whole run; each input overwrites the same file inside it.
QTemporaryDir* g_dir = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initQt(argc, argv);
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = g_dir->filePath(QStringLiteral("preferences.json"));
    {
        QFile file(path);
        // Truncate keeps a longer earlier input from leaving its tail behind in the file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    FilePreferencesStore store(path);
    // Every key is read as all four types, so the getters also run against values of the wrong
    // type.
    for (const QString& key : store.keys()) {
        fuzz::sink += store.getString(key).has_value() + store.getBool(key).has_value();
        fuzz::sink += store.getDouble(key).has_value() + store.getStringList(key).has_value();
    }
    return 0;
}
