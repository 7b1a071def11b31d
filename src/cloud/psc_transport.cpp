#include "cloud/psc_transport.h"

#include "cloud/psc_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <mutex>

namespace Cloud {

namespace {

// Built beside the programs; named whole, so that a failure names the file looked for.
#ifdef Q_OS_WIN
const QString moduleName = QStringLiteral("gerador-vinculacao-psc.dll");
#else
const QString moduleName = QStringLiteral("gerador-vinculacao-psc.so");
#endif

std::mutex moduleLock;
QString chosenFolder;             // setPscModuleFolder's; the program's own when empty
PscModuleEntry loadedEntry = nullptr;  // once loaded, the module stays for the process

QString modulePath()
{
    return QDir(chosenFolder.isEmpty() ? QCoreApplication::applicationDirPath() : chosenFolder).filePath(moduleName);
}

CloudResult<PscModuleEntry> unusableModule(const QString &path, const QString &why, const QString &details = {})
{
    return CloudResult<PscModuleEntry>::failure(
        CloudFailure::Settings,
        QStringLiteral("o módulo de acesso aos PSCs (%1) %2: reinstale o programa.")
            .arg(shownPscText(QDir::toNativeSeparators(path)), why),
        shownPscText(details));
}

// Called with moduleLock held.
CloudResult<PscModuleEntry> loadModule()
{
    if (loadedEntry)
        return CloudResult<PscModuleEntry>::success(loadedEntry);
    const QString path = modulePath();
    QLibrary library(path);
    if (!library.load())
        return unusableModule(path, QStringLiteral("não pôde ser carregado"), library.errorString());
    const auto entry = reinterpret_cast<PscModuleEntry>(library.resolve(pscModuleEntry));
    if (!entry)
        return unusableModule(library.fileName(), QStringLiteral("não é deste programa"));
    loadedEntry = entry;
    return CloudResult<PscModuleEntry>::success(entry);
}

} // namespace

CloudResult<std::shared_ptr<PscTransport>> openPscTransport(const PscConnection &connection)
{
    using Opened = CloudResult<std::shared_ptr<PscTransport>>;
    std::lock_guard<std::mutex> locked(moduleLock);
    const CloudResult<PscModuleEntry> entry = loadModule();
    if (!entry)
        return Opened::failure(entry);
    PscTransport *transport = entry.value()(pscModuleInterface, &connection);
    if (!transport)
        return Opened::failure(CloudFailure::Settings,
                               QStringLiteral("o módulo de acesso aos PSCs (%1) é de outra versão do programa: "
                                              "reinstale o programa.")
                                   .arg(shownPscText(QDir::toNativeSeparators(modulePath()))));
    return Opened::success(std::shared_ptr<PscTransport>(transport));
}

void setPscModuleFolder(const QString &folder)
{
    std::lock_guard<std::mutex> locked(moduleLock);
    chosenFolder = folder;
}

} // namespace Cloud
