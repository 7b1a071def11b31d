/*
 * Puts token failures into words at two levels: Portuguese sentences for the user, and PKCS #11
 * constant names for the diagnostics. The two do not depend on each other: failureDescription
 * works from the program's own TokenFailure and the PIN state, while returnValueName takes the
 * module's raw number. Both are plain lookups that keep no state.
 */
#include "token/token_failure.h"

#include "core/shown_text.h"
#include "token/pkcs11_api.h"

#include <QCoreApplication>

namespace Tokens {

namespace {

// Pairs a return value with its spelling; the name points to a string literal, so it needs no
// freeing.
struct NamedValue
{
    CK_RV value;
    const char *name;
};

// The # operator takes the argument before macro expansion, so the text is "CKR_OK" and not the
// number behind it. Value and name therefore cannot drift apart.
#define GV_NAMED(value) {value, #value}
// Need not be complete: a value that is not listed is still reported, by number. The order has no
// meaning, as the table is searched from start to end.
const NamedValue returnValueNames[] = {
    GV_NAMED(CKR_OK),
    GV_NAMED(CKR_CANCEL),
    GV_NAMED(CKR_HOST_MEMORY),
    GV_NAMED(CKR_SLOT_ID_INVALID),
    GV_NAMED(CKR_GENERAL_ERROR),
    GV_NAMED(CKR_FUNCTION_FAILED),
    GV_NAMED(CKR_ARGUMENTS_BAD),
    GV_NAMED(CKR_ATTRIBUTE_SENSITIVE),
    GV_NAMED(CKR_ATTRIBUTE_TYPE_INVALID),
    GV_NAMED(CKR_DEVICE_ERROR),
    GV_NAMED(CKR_DEVICE_MEMORY),
    GV_NAMED(CKR_DEVICE_REMOVED),
    GV_NAMED(CKR_FUNCTION_CANCELED),
    GV_NAMED(CKR_FUNCTION_NOT_SUPPORTED),
    GV_NAMED(CKR_KEY_HANDLE_INVALID),
    GV_NAMED(CKR_KEY_TYPE_INCONSISTENT),
    GV_NAMED(CKR_KEY_FUNCTION_NOT_PERMITTED),
    GV_NAMED(CKR_MECHANISM_INVALID),
    GV_NAMED(CKR_MECHANISM_PARAM_INVALID),
    GV_NAMED(CKR_OBJECT_HANDLE_INVALID),
    GV_NAMED(CKR_OPERATION_ACTIVE),
    GV_NAMED(CKR_OPERATION_NOT_INITIALIZED),
    GV_NAMED(CKR_PIN_INCORRECT),
    GV_NAMED(CKR_PIN_INVALID),
    GV_NAMED(CKR_PIN_LEN_RANGE),
    GV_NAMED(CKR_PIN_EXPIRED),
    GV_NAMED(CKR_PIN_LOCKED),
    GV_NAMED(CKR_SESSION_CLOSED),
    GV_NAMED(CKR_SESSION_HANDLE_INVALID),
    GV_NAMED(CKR_TOKEN_NOT_PRESENT),
    GV_NAMED(CKR_TOKEN_NOT_RECOGNIZED),
    GV_NAMED(CKR_USER_ALREADY_LOGGED_IN),
    GV_NAMED(CKR_USER_NOT_LOGGED_IN),
    GV_NAMED(CKR_USER_PIN_NOT_INITIALIZED),
    GV_NAMED(CKR_USER_TYPE_INVALID),
    GV_NAMED(CKR_BUFFER_TOO_SMALL),
    GV_NAMED(CKR_CRYPTOKI_NOT_INITIALIZED),
    GV_NAMED(CKR_CRYPTOKI_ALREADY_INITIALIZED),
};
#undef GV_NAMED


} // namespace

QString returnValueName(unsigned long value)
{
    for (const NamedValue &known : returnValueNames) {
        if (known.value == value)
            return QLatin1String(known.name);
    }
    // Vendor codes and others outside the table are shown in hexadecimal: 0x80000001 gives "CKR
    // 0x80000001".
    return QStringLiteral("CKR 0x%1").arg(value, 0, 16);
}

// The four module failures put modulePath in their text, so a caller reporting one of them must
// pass it or the sentence has a gap. Only PinMissing and WrongPin look at stateAfter.
QString failureDescription(TokenFailure failure, const PinState &stateAfter, const QString &modulePath)
{
    // There is no default label, which lets a compiler warn when a new TokenFailure has no text
    // here.
    switch (failure) {
    case TokenFailure::None:
        return {};
    // Only the advice differs by platform: the manufacturer's DLL on Windows, p11-kit or the
    // manufacturer's module elsewhere.
    case TokenFailure::NoModule:
#ifdef Q_OS_WIN
        return QStringLiteral("O módulo PKCS #11 %1 não foi encontrado. Informe o módulo (DLL) do fabricante do token.")
            .arg(Core::shownText(modulePath));
#else
        return QStringLiteral("O módulo PKCS #11 %1 não foi encontrado. Instale o p11-kit (pacote p11-kit-modules) ou "
                              "informe o módulo do fabricante do token.")
            .arg(Core::shownText(modulePath));
#endif
    case TokenFailure::ModuleNotLoadable:
        return QStringLiteral("O módulo PKCS #11 %1 não pôde ser carregado. Confira se ele é o módulo do token para "
                              "este sistema.")
            .arg(Core::shownText(modulePath));
    case TokenFailure::ModuleNotAFile:
        return QStringLiteral("O módulo PKCS #11 %1 não é um arquivo comum (é uma pasta, um pipe ou um dispositivo). "
                              "Informe o arquivo do módulo do token.")
            .arg(Core::shownText(modulePath));
    case TokenFailure::ModuleFailed:
        return QStringLiteral("O módulo PKCS #11 %1 não iniciou. Confira a instalação do token e do seu módulo.")
            .arg(Core::shownText(modulePath));
    case TokenFailure::TokenNotFound:
        return QStringLiteral("O token ou cartão do certificado não está conectado. Conecte-o e tente novamente.");
    case TokenFailure::TokenRemoved:
        return QStringLiteral("O token ou cartão foi removido durante o uso. Conecte-o novamente e tente de novo.");
    case TokenFailure::PinMissing:
        // With a keypad the PIN never passes through the program's password field, so the user is
        // sent to the reader instead.
        return stateAfter.pinPad ? QStringLiteral("O PIN não foi digitado no teclado do leitor. Tente novamente.")
                                 : QStringLiteral("Digite o PIN do token no campo da senha.");
    case TokenFailure::WrongPin:
        // Gravest state first, because a token may leave the milder flags set: locked with
        // countLow must speak of the lock. The state has to be read after the failed try, since
        // one read before would not show a lock that this try caused. With a default state the
        // general sentence is used.
        if (stateAfter.locked)
            return QStringLiteral("PIN incorreto. O PIN do token agora está bloqueado: desbloqueie-o com o PUK, pela "
                                  "ferramenta do fabricante do token.");
        if (stateAfter.finalTry)
            return QStringLiteral("PIN incorreto. Resta uma única tentativa: se o próximo PIN estiver errado, ele será "
                                  "bloqueado.");
        if (stateAfter.countLow)
            return QStringLiteral("PIN incorreto. Restam poucas tentativas antes do bloqueio do PIN.");
        return QStringLiteral("PIN incorreto. Confira o PIN do token.");
    // This text says that no try was made, so it suits a PIN found locked beforehand. A wrong PIN
    // that causes the lock belongs to WrongPin with locked set.
    case TokenFailure::PinLocked:
        return QStringLiteral("O PIN do token está bloqueado, e nenhuma tentativa foi feita. Desbloqueie-o com o PUK, "
                              "pela ferramenta do fabricante do token.");
    case TokenFailure::KeyNotFound:
        return QStringLiteral("A chave privada deste certificado não foi encontrada no token. Confira se o certificado "
                              "foi instalado com a sua chave.");
    case TokenFailure::MechanismNotSupported:
        return QStringLiteral("O token não assina com RSA PKCS #1 v1.5 (CKM_RSA_PKCS), que o Código de Vinculação "
                              "exige.");
    // Here the token did produce a signature, but it does not verify against the certificate,
    // unlike KeyNotFound, where there was no key to sign with.
    case TokenFailure::KeyDoesNotMatchCertificate:
        return QStringLiteral("A chave privada do token não corresponde ao certificado escolhido: a assinatura feita "
                              "no token não confere com o certificado. Confira se o certificado foi gravado no token "
                              "junto com a sua chave.");
    case TokenFailure::TokenError:
        return QStringLiteral("O token informou um erro. Conecte-o novamente e tente de novo.");
    }
    // Reached only by a value outside the enumeration, as every named one returns above.
    return {};
}

} // namespace Tokens
