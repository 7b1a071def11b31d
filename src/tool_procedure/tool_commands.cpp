#include "tool_procedure/tool_commands.h"

#include <QDir>
#include <QFileInfo>

namespace ToolProcedure {

const QString keyFileName = QStringLiteral("pout.pem");
const QString signedMessageFileName = QStringLiteral("mensagem.txt");

namespace {

// The secrets reach the key-extraction child through these variables of its own
// environment; the command lines only name them, so no character of the password or
// the paths is ever read by the shell as syntax.
const QString passwordVariable = QStringLiteral("GV_CERT_PASSWORD");
const QString certificateVariable = QStringLiteral("GV_CERT_PATH");
const QString keyFileVariable = QStringLiteral("GV_KEY_FILE");
const QString signedMessageVariable = QStringLiteral("GV_MESSAGE_FILE");
// The tool beside the program, by its full path: the tools run in another folder when the
// program's own is read-only.
const QString programToolVariable = QStringLiteral("GV_OPENSSL");
const QString configurationVariable = QStringLiteral("OPENSSL_CONF");

#ifdef Q_OS_WIN
// The Windows tool reads its environment in the system's code page, where a password with
// letters outside it would change: the password goes in through standard input, as UTF-8,
// as the Linux tool reads it from the environment. A line ends it, so a line break cannot
// be part of it there.
constexpr bool passwordOnStandardInput = true;
#else
constexpr bool passwordOnStandardInput = false;
#endif

QString variableReference(const QString &name)
{
#ifdef Q_OS_WIN
    return QLatin1Char('"') + QLatin1Char('%') + name + QLatin1Char('%') + QLatin1Char('"');
#else
    return QLatin1String("\"$") + name + QLatin1Char('"');
#endif
}

// The tool in the program's own directory, if there is one there.
QString programTool(const QString &programDir)
{
#ifdef Q_OS_WIN
    const QFileInfo local(QDir(programDir).filePath(QStringLiteral("openssl.exe")));
#else
    const QFileInfo local(QDir(programDir).filePath(QStringLiteral("openssl")));
#endif
    return local.isFile() && local.isExecutable() ? QDir::toNativeSeparators(local.absoluteFilePath()) : QString();
}

// The tool in the program's own directory wins over the one on the search path.
QString opensslCommand(const QString &programDir)
{
    return programTool(programDir).isEmpty() ? QStringLiteral("openssl") : variableReference(programToolVariable);
}

} // namespace

QString keyExtractionCommand(const QString &programDir)
{
    const QString openssl = opensslCommand(programDir);
    return openssl + QStringLiteral(" pkcs12 -nocerts -nodes -in ") + variableReference(certificateVariable)
        + (passwordOnStandardInput ? QStringLiteral(" -password stdin")
                                   : QStringLiteral(" -password env:") + passwordVariable)
        + QStringLiteral(" | ") + openssl + QStringLiteral(" rsa -out ") + variableReference(keyFileVariable);
}

QString signatureCommand(const QString &programDir)
{
    const QString openssl = opensslCommand(programDir);
    return openssl + QStringLiteral(" dgst -sha256 -sign ") + variableReference(keyFileVariable) + QLatin1Char(' ')
        + variableReference(signedMessageVariable) + QStringLiteral(" | ") + openssl
        + QStringLiteral(" enc -base64 -e -A");
}

QProcessEnvironment signatureEnvironment(const KeyDirectory &keyDirectory, const QString &programDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(passwordVariable);
    environment.remove(certificateVariable);
    environment.insert(keyFileVariable, QDir::toNativeSeparators(keyDirectory.filePath(keyFileName)));
    environment.insert(signedMessageVariable, QDir::toNativeSeparators(keyDirectory.filePath(signedMessageFileName)));
    const QString tool = programTool(programDir);
    environment.insert(programToolVariable, tool);
    environment.insert(configurationVariable,
                       QDir::toNativeSeparators(QDir(programDir).absoluteFilePath(QStringLiteral("openssl.cfg"))));
#ifdef Q_OS_WIN
    // The tool beside the program finds its legacy provider beside it too, wherever it was
    // built. (It reads this, its arguments and the paths in them in the system's code page,
    // in which the module is loaded: OPENSSL_WIN32_UTF8 would turn this one into UTF-8.)
    if (!tool.isEmpty())
        environment.insert(QStringLiteral("OPENSSL_MODULES"), QDir::toNativeSeparators(QDir(programDir).absolutePath()));
#endif
    return environment;
}

QProcessEnvironment extractionEnvironment(const KeyDirectory &keyDirectory, const QString &programDir,
                                          const QString &certificatePath, const QString &password,
                                          std::optional<QByteArray> &passwordInput)
{
    QProcessEnvironment environment = signatureEnvironment(keyDirectory, programDir);
    environment.insert(certificateVariable, certificatePath);
    if (passwordOnStandardInput)
        passwordInput = password.toUtf8() + '\n';
    else
        environment.insert(passwordVariable, password);
    return environment;
}

} // namespace ToolProcedure
