#include "cli/password_source.h"

#include "cli/interruption.h"
#include "terminal/line_input.h"
#include "terminal/secret_prompt.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>

namespace Cli {

namespace {

QString fromSecretBytes(QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    bytes.fill('\0');
    return text;
}

} // namespace

Core::Result<QString> readPassword(bool fromStandardInput, const QString &prompt)
{
    using Password = Core::Result<QString>;
    const auto notRead = [](const QString &why) { return Password::failure(Core::FailureCause::PasswordNotRead, why); };
    // The option is asked for in this very run; the variable may be left over from another.
    if (!fromStandardInput && qEnvironmentVariableIsSet(passwordVariable()))
        return Password::success(qEnvironmentVariable(passwordVariable()));

    if (fromStandardInput) {
        std::optional<QByteArray> line = Terminal::readLine(stdin);
        if (interrupted()) {
            if (line)
                line->fill('\0');
            return notRead({});  // nothing to say but the interruption itself
        }
        if (!line)
            return notRead(QStringLiteral("a entrada padrão terminou sem a senha"));
        return Password::success(fromSecretBytes(*line));
    }

    // On the terminal itself, even when standard input is redirected.
    Terminal::TypedSecret typed = Terminal::readSecretAtTerminal(prompt);
    if (!typed.terminalFound)
        return notRead(QStringLiteral("não há %1 para pedir a senha: use --senha-stdin ou a variável %2")
                           .arg(Terminal::terminalName(), QLatin1String(passwordVariable())));
    if (interrupted()) {
        if (typed.line)
            typed.line->fill(u'\0');
        return notRead({});
    }
    if (!typed.line)
        return notRead(QStringLiteral("nenhuma senha foi digitada"));
    return Password::success(*typed.line);
}

} // namespace Cli
