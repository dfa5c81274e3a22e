#include <QtTest>

class DevServerTrafficTest : public QObject {
    Q_OBJECT
};

QTEST_GUILESS_MAIN(DevServerTrafficTest)
#include "tst_devserver_traffic.moc"
