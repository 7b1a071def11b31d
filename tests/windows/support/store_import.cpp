// Fills the personal certificate store of the Wine prefix it runs in, for the tests that
// then use the programs as a user would:
//   store_import import FILE.pfx PASSWORD
//   store_import add FILE.der
//   store_import delete-key THUMBPRINT
//   store_import empty
// Exit status 0 when done; otherwise what went wrong is on standard error.
#include "store_fixture.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);
    QString problem;
    if (command == QLatin1String("import") && arguments.size() == 3)
        problem = StoreFixture::importPkcs12(arguments.at(1), arguments.at(2));
    else if (command == QLatin1String("add") && arguments.size() == 2)
        problem = StoreFixture::addCertificateAlone(arguments.at(1));
    else if (command == QLatin1String("delete-key") && arguments.size() == 2)
        problem = StoreFixture::deleteKeyOf(QByteArray::fromHex(arguments.at(1).toLatin1()));
    else if (command == QLatin1String("empty") && arguments.size() == 1)
        problem = StoreFixture::emptyPersonalStore();
    else
        problem = QStringLiteral("usage: store_import import FILE.pfx PASSWORD | add FILE.der | delete-key THUMBPRINT | empty");
    if (problem.isEmpty())
        return 0;
    QTextStream(stderr) << problem << '\n';
    return 1;
}
