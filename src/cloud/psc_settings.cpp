#include "cloud/psc_settings.h"

#include "cloud/psc_text.h"
#include "core/guarded_open.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace Cloud {

namespace {

using Sections = QMap<QString, QMap<QString, QString>>;

// The certificates of a PEM file, each in DER, in the file's order; blocks of other kinds are
// passed over, and reading stops at a certificate block that cannot be read.
QList<QByteArray> pemCertificates(const QByteArray &pem)
{
    QList<QByteArray> certificates;
    BIO *source = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    while (source) {
        X509 *certificate = PEM_read_bio_X509(source, nullptr, nullptr, nullptr);
        if (!certificate)
            break;
        const int length = i2d_X509(certificate, nullptr);
        if (length > 0) {
            QByteArray der(length, Qt::Uninitialized);
            auto *cursor = reinterpret_cast<unsigned char *>(der.data());
            if (i2d_X509(certificate, &cursor) == length)
                certificates << der;
        }
        X509_free(certificate);
    }
    BIO_free(source);
    ERR_clear_error();
    return certificates;
}

// A settings file is small; anything larger is not one.
constexpr qint64 largestPscFile = 256 * 1024;
constexpr int mostHashesPerCall = 1000;

CloudResult<PscSettings> unusable(const QString &path, const QString &text)
{
    return CloudResult<PscSettings>::failure(CloudFailure::Settings, QStringLiteral("%1: %2").arg(path, text));
}

// "[section]" and "key = value" lines; ';' and '#' start comments. Keys are case-blind.
// order, when given, receives the sections' names as the file has them.
Sections parseSections(const QString &text, QStringList *order = nullptr)
{
    Sections sections;
    QString current;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2).trimmed();
            if (order && !sections.contains(current))
                *order << current;
            sections[current];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || current.isEmpty())
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        sections[current][line.left(equals).trimmed().toLower()] = value;
    }
    return sections;
}

// The file's owner alone should read it: it holds the client_secret.
QString readableByOthersWarning(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    if (!(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther)))
        return {};
    return QStringLiteral("%1 pode ser lido por outros usuários e guarda o client_secret do PSC. Para que só você o "
                          "leia: chmod 600 \"%1\".")
        .arg(path);
#endif
}

// Whoever can write the file can point endereco and ac at a server of their own and collect
// the secrets, as whoever can write an authorities' file can vouch for one: such a file is
// refused, as ssh refuses a key others can read, naming the permission to take away.
QString writableByOthersRefusal(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    const bool group = permissions & QFileDevice::WriteGroup;
    const bool others = permissions & QFileDevice::WriteOther;
    if (!group && !others)
        return {};
    const QString who = group && others ? QStringLiteral("pelo grupo e por outros usuários")
                        : group         ? QStringLiteral("pelo grupo do arquivo")
                                        : QStringLiteral("por outros usuários");
    const QString mode = group && others ? QStringLiteral("go-w")
                         : group         ? QStringLiteral("g-w")
                                         : QStringLiteral("o-w");
    return QStringLiteral("%1 pode ser alterado %2: quem o altera pode apontar o PSC para outro servidor e receber os "
                          "segredos. Tire essa permissão de escrita: chmod %3 \"%1\".")
        .arg(path, who, mode);
#endif
}

// The key of a section whose value holds a control character, if any: every value goes into
// an address, a header or a request, where such a character has no place.
QString keyWithControlCharacters(const QMap<QString, QString> &keys)
{
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        if (hasControlCharacters(key.value()))
            return key.key();
    }
    return {};
}

} // namespace

QString defaultPscFilePath()
{
#ifdef Q_OS_WIN
    // Where the window keeps its data on Windows (%APPDATA%\zorvel\gerador-vinculacao).
    return QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("zorvel/gerador-vinculacao/psc.ini"));
#else
    // Beside the window's settings (~/.config/zorvel/gerador-vinculacao.conf).
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("zorvel/psc.ini"));
#endif
}

QStringList pscSectionNames(const QString &path)
{
    Core::GuardedOpenRules rules;
    rules.sizeLimit = largestPscFile;
    const Core::GuardedFile file = Core::openGuarded(path, rules);
    QStringList names;
    if (file)
        parseSections(QString::fromUtf8(file.value()->readAll()), &names);
    return names;
}

CloudResult<PscSettings> readPscSettings(const QString &path, const QString &name)
{
    Core::GuardedOpenRules rules;
    rules.sizeLimit = largestPscFile;
    const Core::GuardedFile file = Core::openGuarded(path, rules);
    if (!file)
        return CloudResult<PscSettings>::failure(
            CloudFailure::Settings,
            QStringLiteral("o arquivo do PSC %1 não foi lido: %2").arg(path, file.explanation()), file.details());
    if (const QString refusal = writableByOthersRefusal(path); !refusal.isEmpty())
        return CloudResult<PscSettings>::failure(CloudFailure::Settings, refusal);
    const Sections sections = parseSections(QString::fromUtf8(file.value()->readAll()));
    if (!sections.contains(name))
        return unusable(path, sections.isEmpty()
                                  ? QStringLiteral("não há nenhuma seção [NOME]; a seção [%1] é a que nuvem:%1 pede.")
                                        .arg(name)
                                  : QStringLiteral("não há a seção [%1]. Seções do arquivo: %2.")
                                        .arg(name, sections.keys().join(QStringLiteral(", "))));
    const QMap<QString, QString> &keys = sections[name];
    if (const QString key = keyWithControlCharacters(keys); !key.isEmpty())
        return unusable(path, QStringLiteral("[%1] %2 tem caracteres de controle, que não cabem num endereço nem num "
                                             "pedido ao PSC.")
                                  .arg(name, key));

    PscSettings settings;
    settings.name = name;
    settings.filePath = path;
    settings.warning = readableByOthersWarning(path);

    const QString address = keys.value(QStringLiteral("endereco"));
    settings.base = QUrl(address, QUrl::StrictMode);
    if (address.isEmpty() || !settings.base.isValid() || settings.base.host().isEmpty())
        return unusable(path, QStringLiteral("[%1] endereco deve ser o endereço https:// da API do PSC.").arg(name));
    if (settings.base.scheme() != QLatin1String("https"))
        return unusable(path, QStringLiteral("[%1] endereco %2 não usa https://: o PSC só é chamado por conexão "
                                             "segura.")
                                  .arg(name, address));

    settings.clientId = keys.value(QStringLiteral("client_id"));
    settings.clientSecret = keys.value(QStringLiteral("client_secret"));
    if (settings.clientId.isEmpty() || settings.clientSecret.isEmpty())
        return unusable(path, QStringLiteral("[%1] faltam client_id e client_secret, que o PSC fornece ao cadastrar "
                                             "o aplicativo da software house (veja o manual).")
                                  .arg(name));

    const QString hash = keys.value(QStringLiteral("hash"), QStringLiteral("hex")).toLower();
    if (hash == QLatin1String("hex"))
        settings.hashEncoding = HashEncoding::Hex;
    else if (hash == QLatin1String("base64"))
        settings.hashEncoding = HashEncoding::Base64;
    else
        return unusable(path, QStringLiteral("[%1] hash deve ser hex ou base64, não %2.").arg(name, hash));

    bool isNumber = true;
    const QString perCall = keys.value(QStringLiteral("hashes_por_chamada"), QStringLiteral("1"));
    settings.hashesPerCall = perCall.toInt(&isNumber);
    if (!isNumber || settings.hashesPerCall < 1 || settings.hashesPerCall > mostHashesPerCall)
        return unusable(path, QStringLiteral("[%1] hashes_por_chamada deve ser um número de 1 a %2, não %3.")
                                  .arg(name)
                                  .arg(mostHashesPerCall)
                                  .arg(perCall));

    const QString timeout = keys.value(QStringLiteral("tempo_limite"), QStringLiteral("60"));
    const int seconds = timeout.toInt(&isNumber);
    if (!isNumber || seconds < 1 || seconds > 3600)
        return unusable(path, QStringLiteral("[%1] tempo_limite deve ser um número de segundos de 1 a 3600, não %2.")
                                  .arg(name, timeout));
    settings.timeout = std::chrono::seconds(seconds);

    settings.account = keys.value(QStringLiteral("usuario"));
    settings.account.remove(QRegularExpression(QStringLiteral("[./ -]")));

    const QString authorities = keys.value(QStringLiteral("ac"));
    if (!authorities.isEmpty()) {
        const QString authoritiesPath = QFileInfo(path).absoluteDir().absoluteFilePath(authorities);
        rules.sizeLimit = 4 * 1024 * 1024;
        const Core::GuardedFile pem = Core::openGuarded(authoritiesPath, rules);
        if (!pem)
            return unusable(path, QStringLiteral("[%1] o arquivo de autoridades %2 não foi lido: %3")
                                      .arg(name, authoritiesPath, pem.explanation()));
        if (const QString refusal = writableByOthersRefusal(authoritiesPath); !refusal.isEmpty())
            return unusable(path, QStringLiteral("[%1] %2").arg(name, refusal));
        settings.authorities = pemCertificates(pem.value()->readAll());
        if (settings.authorities.isEmpty())
            return unusable(path, QStringLiteral("[%1] o arquivo de autoridades %2 não tem certificados PEM.")
                                      .arg(name, authoritiesPath));
    }
    return CloudResult<PscSettings>::success(settings);
}

} // namespace Cloud
