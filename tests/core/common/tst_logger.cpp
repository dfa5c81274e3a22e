/*
 * Checks Logger's line format, the stripping of queries from logged addresses, and its file
 * behaviour. Two tests start the LOG_WRITER_PATH helper as child processes and then inspect the
 * file they wrote. The in-process tests change the static log path and stderr setting, which carry
 * over into every later slot. Each line is expected to start with a bracketed timestamp whose
 * fraction has three or six digits.
 */
#include "core/common/Logger.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;

class LoggerTest : public QObject {
    Q_OBJECT
private slots:
    // The fraction shows milliseconds alone when the sub-millisecond part is zero, and all six
    // digits otherwise. For example, 123000 µs gives .123 and 7 µs gives .000007.
    void timestampForm_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("fraction");
        QTest::newRow("micros present") << qint64(123456) << QStringLiteral(".123456] ");
        QTest::newRow("micros zero") << qint64(123000) << QStringLiteral(".123] ");
        QTest::newRow("whole second") << qint64(0) << QStringLiteral(".000] ");
        QTest::newRow("leading zeros") << qint64(7) << QStringLiteral(".000007] ");
    }
    void timestampForm() {
        QFETCH(qint64, micros);
        QFETCH(QString, fraction);
        // A fixed whole-second base makes the fraction depend only on the added microseconds,
        // while the date and time are checked only for their shape.
        const auto base = std::chrono::system_clock::time_point(std::chrono::seconds(1740852245));
        const QString prefix = Logger::timestampPrefix(base + std::chrono::microseconds(micros));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.)")).match(prefix).hasMatch(),
                 qPrintable(prefix));
        QVERIFY2(prefix.endsWith(fraction), qPrintable(prefix));
    }

    void queryIsCutFromLoggedAddresses() {
        QCOMPARE(withoutQuery(QStringLiteral("tessarine://auth?token=secret")), QStringLiteral("tessarine://auth"));
        // A fragment is cut off too, along with everything after it, including a later question
        // mark.
        QCOMPARE(withoutQuery(QStringLiteral("http://h/p#frag?x")), QStringLiteral("http://h/p"));
        // Entries without a query pass through unchanged.
        QCOMPARE(withoutQueries({QStringLiteral("a"), QStringLiteral("b?token=t")}),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void twoProcessesAppendWholeLines() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        const int perProcess = 2000;
        QProcess a, b;
        // Both writers append 2000 lines each to the same file at the same time. The line count
        // fails if lines are lost, and the shape regex fails if two lines are interleaved.
        a.start(QStringLiteral(LOG_WRITER_PATH), {path, QStringLiteral("A"), QString::number(perProcess)});
        b.start(QStringLiteral(LOG_WRITER_PATH), {path, QStringLiteral("B"), QString::number(perProcess)});
        QVERIFY(a.waitForFinished(60000));
        QVERIFY(b.waitForFinished(60000));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2 * perProcess);
        const QRegularExpression shape(
            QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] [AB] \d+ x{200} end$)"));
        QHash<QString, int> next;
        for (const QString& line : lines) {
            const auto m = shape.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line.left(80)));
            // Each process's lines arrive in the order they were logged.
            const QStringList words = line.section(QStringLiteral("] "), 1).split(QLatin1Char(' '));
            QCOMPARE(words[1].toInt(), next[words[0]]++);
        }
    }

    // Lines still queued when the process aborts are written before it dies.
    void fatalEndKeepsEveryLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        QProcess p;
        p.start(QStringLiteral(LOG_WRITER_PATH), {path, QStringLiteral("A"), QStringLiteral("3000"), QStringLiteral("fatal")});
        QVERIFY(p.waitForFinished(60000));
        // qFatal aborts the child, so it ends with a crash exit rather than an exit code.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The 3000 logged lines plus the qFatal message, routed through the installed handler,
        // make 3001.
        QCOMPARE(lines.size(), 3001);
        QVERIFY(lines.last().endsWith(QStringLiteral("] last words")));
    }

    // A path change applies after the lines logged before it.
    void pathChangeKeepsOrder() {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("a.txt"));
        const QString second = dir.filePath(QStringLiteral("b.txt"));
        // Keeps the 500 lines out of the test's own output.
        Logger::setPrintToStderr(false);
        Logger::setLogFilePath(first);
        for (int i = 0; i < 500; ++i) klog(QStringLiteral("uno %1").arg(i));
        Logger::setLogFilePath(second);
        klog(QStringLiteral("dos"));
        // The files are read right after this, so flush is expected to have written every queued
        // line by the time it returns.
        Logger::flush();
        QFile a(first), b(second);
        QVERIFY(a.open(QIODevice::ReadOnly));
        QVERIFY(b.open(QIODevice::ReadOnly));
        // All 500 lines logged before the switch must be in the first file, with none carried into
        // the second.
        QCOMPARE(a.readAll().count('\n'), 500);
        QVERIFY(b.readAll().endsWith("] dos\n"));
    }

    void listenersSeeEveryLine() {
        QTemporaryDir dir;
        Logger::setLogFilePath(dir.filePath(QStringLiteral("logs.txt")));
        QStringList seen;
        // The returned id is what removeListener takes.
        const int id = Logger::addListener([&](const QString& l) { seen << l; });
        klog(QStringLiteral("[Main] hola"));
        Logger::removeListener(id);
        klog(QStringLiteral("[Main] adiós"));
        // The listener gets the message without the timestamp prefix, nothing after removal, and
        // is checked without running the event loop.
        QCOMPARE(seen, QStringList{QStringLiteral("[Main] hola")});
    }
};

QTEST_GUILESS_MAIN(LoggerTest)
#include "tst_logger.moc"
