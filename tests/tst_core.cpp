// The words every library shares: the CNPJ's check digits, the message a code signs, the
// code's length for a key size.
#include "core/binding_message.h"
#include "core/cnpj.h"
#include "core/code_form.h"

#include <QtTest>

class CoreTest : public QObject
{
    Q_OBJECT

private slots:
    void checkDigits_data();
    void checkDigits();
    void messageIsTheTwentyEightDigits_data();
    void messageIsTheTwentyEightDigits();
    void codeLengthForKeySize_data();
    void codeLengthForKeySize();
};

void CoreTest::checkDigits_data()
{
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<bool>("valid");

    // A remainder of 0 or 1 gives the digit 0: the cases a careless rule gets wrong.
    QTest::newRow("remainders 0 and 0") << "33372116000100" << true;
    QTest::newRow("remainders 1 and 1") << "86233192000100" << true;
    QTest::newRow("remainders 0 and 1") << "30724376000100" << true;
    QTest::newRow("remainders 1 and 0") << "68387380000100" << true;
    QTest::newRow("remainder 1, then 5") << "38049837000106" << true;
    QTest::newRow("remainder 5, then 1") << "65247069000160" << true;
    QTest::newRow("the development kits' software house") << "16716114000172" << true;
    QTest::newRow("an everyday one") << "61099008000141" << true;
    QTest::newRow("first digit wrong") << "61099008000151" << false;
    QTest::newRow("second digit wrong") << "61099008000140" << false;
    QTest::newRow("a 1 where a remainder of 1 gives 0") << "86233192000110" << false;
    QTest::newRow("not 14 digits") << "6109900800014" << false;
    QTest::newRow("punctuated") << "61.099.008/0001-41" << false;
}

void CoreTest::checkDigits()
{
    QFETCH(QString, cnpj);
    QFETCH(bool, valid);
    QCOMPARE(Core::hasValidCheckDigits(cnpj), valid);
}

void CoreTest::messageIsTheTwentyEightDigits_data()
{
    QTest::addColumn<QString>("softwareHouse");
    QTest::addColumn<QString>("taxpayer");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("the software house first") << "16716114000172" << "61099008000141"
                                              << QByteArray("1671611400017261099008000141");
    QTest::newRow("check digits are not this one's business") << "16716114000170" << "11111111111111"
                                                              << QByteArray("1671611400017011111111111111");
    QTest::newRow("punctuated") << "16.716.114/0001-72" << "61099008000141" << QByteArray();
    QTest::newRow("a line end") << "16716114000172" << "61099008000141\n" << QByteArray();
    QTest::newRow("13 digits") << "16716114000172" << "6109900800014" << QByteArray();
    QTest::newRow("digits of another script") << "16716114000172" << QString::fromUtf8("٦1099008000141")
                                              << QByteArray();
}

void CoreTest::messageIsTheTwentyEightDigits()
{
    QFETCH(QString, softwareHouse);
    QFETCH(QString, taxpayer);
    QFETCH(QByteArray, message);
    QCOMPARE(Core::bindingMessage(softwareHouse, taxpayer), message);
    if (!message.isEmpty())
        QCOMPARE(message.size(), Core::bindingMessageLength);
}

void CoreTest::codeLengthForKeySize_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("length");

    QTest::newRow("RSA-2048, what the device expects") << 2048 << 344;
    QTest::newRow("RSA-1024") << 1024 << 172;
    QTest::newRow("RSA-4096") << 4096 << 684;
    QTest::newRow("RSA-3072") << 3072 << 512;
    QTest::newRow("a modulus of 2047 bits still takes 256 bytes") << 2047 << 344;
}

void CoreTest::codeLengthForKeySize()
{
    QFETCH(int, bits);
    QFETCH(int, length);
    QCOMPARE(Core::codeLengthForKeyBits(bits), length);
}

QTEST_GUILESS_MAIN(CoreTest)
#include "tst_core.moc"
