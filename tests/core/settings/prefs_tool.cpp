// Helper process for the preferences tests: plays "the other window".
//   prefs_tool <file> set <key> <value>
//   prefs_tool <file> get <key>            prints the string value or "<none>"
//   prefs_tool <file> burst <prefix> <n>   writes <prefix>0 .. <prefix>n-1, one write each
#include "core/settings/FilePreferencesStore.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace kaleidra;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    FilePreferencesStore store(args[1]);
    const QString& command = args[2];
    if (command == QLatin1String("set") && args.size() == 5) {
        store.setString(args[3], args[4]);
        return 0;
    }
    if (command == QLatin1String("get")) {
        QTextStream(stdout) << store.getString(args[3]).value_or(QStringLiteral("<none>"));
        return 0;
    }
    if (command == QLatin1String("burst") && args.size() == 5) {
        const int n = args[4].toInt();
        for (int i = 0; i < n; ++i) store.setString(args[3] + QString::number(i), QString::number(i));
        return 0;
    }
    return 2;
}
