// A PKCS #11 module for tests, with one token whose PIN states no software token reaches:
// locked, final try, count low, a PIN pad; or a token the module shows in two slots, that
// goes away at login, or that cannot sign with RSA PKCS #1 v1.5; or a module that never
// answers. It is told what to be by the file that GV_FAKE_TOKEN_CONFIG names (key=value
// lines), and it appends the calls that matter (logins, logouts, closed sessions,
// finalisation) to the file its "log" key names.
#include <p11-kit/pkcs11.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds the configuration as plain text. A key that is absent gives the fallback, while a key
// present with nothing after its "=" gives an empty string.
struct Config
{
    std::map<std::string, std::string> values;
    std::string get(const std::string &key, const std::string &fallback = {}) const
    {
        const auto found = values.find(key);
        return found == values.end() ? fallback : found->second;
    }
    // "flags" is a list separated by spaces. Padding both sides with a space makes the match one
    // of whole words: "locked pinPad" has "pinPad", but not "pin".
    bool has(const std::string &flag) const { return (" " + get("flags") + " ").find(" " + flag + " ") != std::string::npos; }
};

// One instance serves the whole module, across slots and sessions. C_Initialize replaces it, so
// logins, locks and handles do not outlast a new initialisation.
struct State
{
    Config config;
    bool initialised = false;
    bool loggedIn = false;
    bool countLow = false;
    bool finalTry = false;
    bool locked = false;
    std::vector<unsigned char> certificate;
    std::set<CK_SESSION_HANDLE> sessions;
    CK_SESSION_HANDLE nextSession = 1;
    // What the last findObjectsInit matched, taken out piece by piece by findObjects. All sessions
    // share it, so a second search started before the first is read discards the first one's
    // results.
    std::vector<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE signingKey = 0;
};

State state;
constexpr CK_OBJECT_HANDLE certificateHandle = 1;
constexpr CK_OBJECT_HANDLE keyHandle = 2;
// The certificate and the private key answer with the same CKA_ID, which is how a caller pairs
// them.
const unsigned char objectId[] = {0x45};
const char certificateLabel[] = "Certificado";

// The file is opened and closed at each call, so a line can be read by the test as soon as the
// call returns, even if the module then hangs.
void log(const std::string &line)
{
    const std::string path = state.config.get("log");
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

Config readConfig()
{
    Config config;
    const char *path = std::getenv("GV_FAKE_TOKEN_CONFIG");
    // Without the variable the path is empty, the stream fails to open and the loop below never
    // runs: the configuration is empty and each key takes its fallback.
    std::ifstream in(path ? path : "");
    std::string line;
    while (std::getline(in, line)) {
        // Only the first "=" splits, so "label=a=b" stores "a=b". Nothing is trimmed, a line
        // without "=" is skipped, and a repeated key keeps its last value.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            config.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return config;
}

// An unreadable file gives an empty vector, which findObjectsInit takes as a token without a
// certificate.
std::vector<unsigned char> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Token texts are fixed-width fields filled with blanks and with no terminator: "Falso" in the 16
// bytes of model is followed by 11 spaces. Longer text is cut at the field's size.
void padded(CK_UTF8CHAR *field, size_t size, const std::string &text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// The value must be a number, as std::stoul throws on other text.
CK_ULONG slotCount()
{
    return CK_ULONG(std::stoul(state.config.get("slots", "1")));
}

// "key" is the path of a PEM file. Here it only has to be set; the file itself is opened at each
// C_Sign.
bool keyPresent()
{
    return !state.config.get("key").empty();
}

// Atomic because the thread that exits the process reads it while another may still be inside the
// hanging call.
std::atomic<bool> hanging{false};

// A module that never answers: the call that "hang" names blocks, once it has created the
// file that "hang-started" names, until the file that "hang-until" names exists (for ever
// without one); it removes the first file when it goes on.
void hangIfTold(const std::string &call)
{
    // Without a "hang" key this compares an empty string with a call's name, so no call blocks.
    if (state.config.get("hang") != call)
        return;
    // Copies: at the process's exit, state goes before the hanging call does.
    const std::string started = state.config.get("hang-started");
    const std::string until = state.config.get("hang-until");
    // Raised before the file appears, so a test that has seen the file knows that the process's
    // exit will wait.
    hanging = true;
    std::ofstream(started).put('\n');
    // Opening the file for reading is the test of its existence, repeated every 10 ms.
    while (until.empty() || !std::ifstream(until))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Removed before the flag drops: an exit held in waitForHangingCall cannot go on while the
    // file is still there.
    std::remove(started.c_str());
    hanging = false;
}

// Like a module whose exit handler takes the lock its calls hold: the process's exit waits
// for a call that hangs.
__attribute__((destructor)) void waitForHangingCall()
{
    while (hanging)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

CK_RV initialize(CK_VOID_PTR)
{
    // The order matters: the old state goes first, then the configuration is read, and only then
    // can hangIfTold find its keys.
    state = State();
    state.config = readConfig();
    hangIfTold("C_Initialize");
    state.initialised = true;
    state.countLow = state.config.has("countLow");
    state.finalTry = state.config.has("finalTry");
    state.locked = state.config.has("locked");
    // These bytes are handed out unchanged as CKA_VALUE, which the standard defines as the encoded
    // certificate, so the file has to be DER and not PEM.
    state.certificate = readFile(state.config.get("certificate"));
    // As when another library of the process initialised the module first.
    return state.config.get("already-initialized") == "1" ? CKR_CRYPTOKI_ALREADY_INITIALIZED : CKR_OK;
}

CK_RV finalize(CK_VOID_PTR)
{
    log("C_Finalize");
    state.initialised = false;
    return CKR_OK;
}

// Follows the usual two calls: a null list asks for the count alone, then a list of at least that
// size is filled.
CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    hangIfTold("C_GetSlotList");
    if (!list) {
        *count = slotCount();
        return CKR_OK;
    }
    if (*count < slotCount())
        return CKR_BUFFER_TOO_SMALL;
    // Slot ids start at 10, so slots=2 gives 10 and 11, and a caller that mistakes an index for an
    // id is found out.
    for (CK_ULONG i = 0; i < slotCount(); ++i)
        list[i] = 10 + i;
    *count = slotCount();
    return CKR_OK;
}

// The slot is ignored: with several slots each one reports the same label and serial number, which
// is how one token appears twice.
CK_RV getTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info)
{
    std::memset(info, 0, sizeof *info);
    padded(info->label, sizeof info->label, state.config.get("label", "Token Falso"));
    padded(info->manufacturerID, sizeof info->manufacturerID, "Testes");
    padded(info->model, sizeof info->model, "Falso");
    padded(info->serialNumber, sizeof info->serialNumber, state.config.get("serial", "FALSO0001"));
    info->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;
    // These three come from the state and not from the configuration, so a failed or successful
    // login shows in the next C_GetTokenInfo.
    if (state.countLow)
        info->flags |= CKF_USER_PIN_COUNT_LOW;
    if (state.finalTry)
        info->flags |= CKF_USER_PIN_FINAL_TRY;
    if (state.locked)
        info->flags |= CKF_USER_PIN_LOCKED;
    if (state.config.has("pinPad"))
        info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    return CKR_OK;
}

CK_RV getMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
    if (type != CKM_RSA_PKCS || state.config.get("mechanism") == "none")
        return CKR_MECHANISM_INVALID;
    *info = {2048, 4096, CKF_SIGN};
    return CKR_OK;
}

// Handles count up from 1 and are not reused before the next C_Initialize, so the invalid handle 0
// is not given out. The slot goes to the log for tests to see which one was chosen.
CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session)
{
    *session = state.nextSession++;
    state.sessions.insert(*session);
    log("C_OpenSession slot=" + std::to_string(slot));
    return CKR_OK;
}

CK_RV closeSession(CK_SESSION_HANDLE session)
{
    state.sessions.erase(session);
    log("C_CloseSession");
    return CKR_OK;
}

CK_RV login(CK_SESSION_HANDLE, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    // Written before the call can hang or fail, so every attempt leaves a line. It tells whether a
    // PIN was passed, not which.
    log("C_Login user=" + std::to_string(user) + (pin ? " pin" : " no-pin"));
    hangIfTold("C_Login");
    // The token goes away before its PIN is looked at, so the try changes none of the PIN flags.
    if (state.config.get("login") == "removed")
        return CKR_DEVICE_REMOVED;
    if (state.locked)
        return CKR_PIN_LOCKED;
    // The PIN comes with a length and no terminator. A null PIN means that it is typed on the
    // token's own pad, and succeeds only with the "pinPad" flag.
    const bool right = pin ? std::string(reinterpret_cast<const char *>(pin), length) == state.config.get("pin")
                           : state.config.has("pinPad");
    if (!right) {
        // With flags=finalTry the first wrong PIN still returns CKR_PIN_INCORRECT; the next login
        // returns CKR_PIN_LOCKED, even with the right PIN. Without that flag wrong PINs only set
        // countLow, however many there are.
        if (state.finalTry)
            state.locked = true;
        state.countLow = true;
        return CKR_PIN_INCORRECT;
    }
    state.loggedIn = true;
    // A right PIN takes back both warnings, as a token's retry counter starts afresh.
    state.countLow = state.finalTry = false;
    return CKR_OK;
}

CK_RV logout(CK_SESSION_HANDLE)
{
    log("C_Logout");
    state.loggedIn = false;
    return CKR_OK;
}

bool attributeMatches(CK_OBJECT_HANDLE object, const CK_ATTRIBUTE &wanted)
{
    const auto equalsUlong = [&wanted](CK_ULONG value) {
        // The length is compared first, so memcmp never reads past a shorter value of the
        // caller's.
        return wanted.ulValueLen == sizeof value && std::memcmp(wanted.pValue, &value, sizeof value) == 0;
    };
    switch (wanted.type) {
    case CKA_CLASS:
        return equalsUlong(object == certificateHandle ? CKO_CERTIFICATE : CKO_PRIVATE_KEY);
    case CKA_CERTIFICATE_TYPE:
        return object == certificateHandle && equalsUlong(CKC_X_509);
    case CKA_ID:
        return wanted.ulValueLen == sizeof objectId && std::memcmp(wanted.pValue, objectId, sizeof objectId) == 0;
    // A template that asks for another attribute, such as CKA_LABEL, matches no object.
    default:
        return false;
    }
}

CK_RV findObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR matching, CK_ULONG count)
{
    state.found.clear();
    for (const CK_OBJECT_HANDLE object : {certificateHandle, keyHandle}) {
        if (object == certificateHandle && state.certificate.empty())
            continue;
        // The private key stays out of the results until login, as on a real token, so a search
        // made earlier has to be repeated. An empty template matches whatever is visible.
        if (object == keyHandle && (!keyPresent() || !state.loggedIn))
            continue;
        bool all = true;
        for (CK_ULONG i = 0; i < count; ++i)
            all = all && attributeMatches(object, matching[i]);
        if (all)
            state.found.push_back(object);
    }
    return CKR_OK;
}

// Takes from the end of the list, so when both objects matched the key (2) comes before the
// certificate (1). With a maximum of 1 each call gives one handle, and a count of 0 ends the
// search.
CK_RV findObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maximum, CK_ULONG_PTR count)
{
    *count = 0;
    while (!state.found.empty() && *count < maximum) {
        objects[(*count)++] = state.found.back();
        state.found.pop_back();
    }
    return CKR_OK;
}

CK_RV findObjectsFinal(CK_SESSION_HANDLE)
{
    return CKR_OK;
}

// A null pValue asks only for the length, so that the caller can allocate and call again. Nothing
// is copied into a buffer that is too small.
CK_RV copyAttribute(CK_ATTRIBUTE &attribute, const void *value, CK_ULONG length)
{
    if (!attribute.pValue) {
        attribute.ulValueLen = length;
        return CKR_OK;
    }
    if (attribute.ulValueLen < length)
        return CKR_BUFFER_TOO_SMALL;
    std::memcpy(attribute.pValue, value, length);
    attribute.ulValueLen = length;
    return CKR_OK;
}

CK_RV getAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
    CK_RV rv = CKR_OK;
    const CK_KEY_TYPE rsa = CKK_RSA;
    const CK_BBOOL no = CK_FALSE;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE &attribute = attributes[i];
        if (object == certificateHandle && attribute.type == CKA_VALUE)
            rv = copyAttribute(attribute, state.certificate.data(), CK_ULONG(state.certificate.size()));
        else if (attribute.type == CKA_ID)
            rv = copyAttribute(attribute, objectId, sizeof objectId);
        else if (object == certificateHandle && attribute.type == CKA_LABEL)
            rv = copyAttribute(attribute, certificateLabel, sizeof certificateLabel - 1);
        else if (object == keyHandle && attribute.type == CKA_KEY_TYPE)
            rv = copyAttribute(attribute, &rsa, sizeof rsa);
        else if (object == keyHandle && attribute.type == CKA_ALWAYS_AUTHENTICATE)
            rv = copyAttribute(attribute, &no, sizeof no);
        else {
            // The standard's mark for a value that cannot be given; the caller must not read it as
            // a length.
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        }
    }
    return rv;
}

CK_RV signInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
    if (mechanism->mechanism != CKM_RSA_PKCS)
        return CKR_MECHANISM_INVALID;
    if (!state.loggedIn)
        return CKR_USER_NOT_LOGGED_IN;
    state.signingKey = key;
    return CKR_OK;
}

// The key file signs the DigestInfo as given, padded as PKCS #1 v1.5 asks.
CK_RV sign(CK_SESSION_HANDLE, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength)
{
    hangIfTold("C_Sign");
    FILE *file = std::fopen(state.config.get("key").c_str(), "r");
    // With no callback and no password, OpenSSL would ask for a passphrase at the terminal, so the
    // key file should not be encrypted.
    EVP_PKEY *key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file)
        std::fclose(file);
    EVP_PKEY_CTX *context = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
    // Goes in as the room in the caller's buffer and comes out as the signature's length, 256
    // bytes for a 2048-bit key.
    size_t size = *signatureLength;
    // No digest is set on the context. That is why OpenSSL pads the data untouched instead of
    // wrapping it in a DigestInfo of its own.
    const bool signedIt = context && EVP_PKEY_sign_init(context) == 1
        && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_sign(context, signature, &size, data, length) == 1;
    // Both calls accept null, so a failure at any step above needs no separate cleanup.
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    state.signingKey = 0;
    if (!signedIt)
        return CKR_FUNCTION_FAILED;
    *signatureLength = CK_ULONG(size);
    return CKR_OK;
}

// Entries not set here stay null, so a further PKCS #11 call made by the program under test needs
// its function added to this table.
CK_FUNCTION_LIST functions = [] {
    CK_FUNCTION_LIST list = {};
    list.version = {2, 40};
    list.C_Initialize = initialize;
    list.C_Finalize = finalize;
    list.C_GetSlotList = getSlotList;
    list.C_GetTokenInfo = getTokenInfo;
    list.C_GetMechanismInfo = getMechanismInfo;
    list.C_OpenSession = openSession;
    list.C_CloseSession = closeSession;
    list.C_Login = login;
    list.C_Logout = logout;
    list.C_FindObjectsInit = findObjectsInit;
    list.C_FindObjects = findObjects;
    list.C_FindObjectsFinal = findObjectsFinal;
    list.C_GetAttributeValue = getAttributeValue;
    list.C_SignInit = signInit;
    list.C_Sign = sign;
    return list;
}();

} // namespace

// The name a PKCS #11 loader looks up. C linkage and default visibility keep it findable; the
// table it returns is static and not the caller's to free.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    *list = &functions;
    return CKR_OK;
}
