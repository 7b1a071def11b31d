#include "ui/message_boxes.h"
#include "ui/program_title.h"

#include <QTest>

using namespace Gui;

// The texts of the message boxes, without any window.
class MessageTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void programTitle_data();
    void programTitle();
    void errorReportText_data();
    void errorReportText();
};

void MessageTextsTest::programTitle_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");

    QTest::newRow("installed name") << "/usr/bin/gerador-vinculacao" << "gerador-vinculacao";
    QTest::newRow("cut at the first dot") << "C:/Programas/Gerador.Vinculacao.exe" << "Gerador";
    QTest::newRow("lower case after the first") << "/opt/GERADOR" << "Gerador";
    QTest::newRow("first letter kept as it is") << "/opt/gERADOR.EXE" << "gerador";
}

void MessageTextsTest::programTitle()
{
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(programTitleFor(executable), title);
}

void MessageTextsTest::errorReportText_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ends in a letter") << "Falha ao gravar" << "Falha ao gravar.";
    QTest::newRow("ends in a digit") << "Código 5" << "Código 5.";
    QTest::newRow("ends in a dot") << "Falha." << "Falha.";
    QTest::newRow("ends in a blank") << "Falha " << "Falha ";
    QTest::newRow("ends in a sign below the dot") << "Falha!" << "Falha!";
    QTest::newRow("ends in a colon, above the dot") << "Motivo:" << "Motivo:.";
    QTest::newRow("empty") << "" << "";
}

void MessageTextsTest::errorReportText()
{
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QCOMPARE(Gui::errorReportText(error), shown);
}

QTEST_GUILESS_MAIN(MessageTextsTest)
#include "tst_message_texts.moc"
