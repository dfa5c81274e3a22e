#include <QtTest>

class DevServerProcessTest : public QObject {
    Q_OBJECT
};

QTEST_GUILESS_MAIN(DevServerProcessTest)
#include "tst_devserver_process.moc"
