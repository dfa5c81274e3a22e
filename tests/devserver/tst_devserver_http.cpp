#include <QtTest>

class DevServerHttpTest : public QObject {
    Q_OBJECT
};

QTEST_GUILESS_MAIN(DevServerHttpTest)
#include "tst_devserver_http.moc"
