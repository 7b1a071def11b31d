// Makes throw-away SoftHSM tokens for the tests, in the token folder that SOFTHSM2_CONF
// names. The PINs come from the environment, never from the command line:
//   soft_token_maker MODULE init LABEL           GV_TEST_SO_PIN, GV_TEST_USER_PIN; prints the serial
//   soft_token_maker MODULE key LABEL KEY.pem ID [always-authenticate]     GV_TEST_USER_PIN
// The key is imported as a private, sensitive RSA key with the given CKA_ID (hex).
#include <p11-kit/pkcs11.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Null until main has taken the table from the loaded module. The helpers below call through it
// without a check, so they may run only after that.
CK_FUNCTION_LIST *api = nullptr;

// Ends the process with status 1, which is why slotOf needs no return after its loop. A failure
// that no module call reported leaves rv at CKR_OK and prints 0x0.
[[noreturn]] void fail(const std::string &what, CK_RV rv = CKR_OK)
{
    std::fprintf(stderr, "soft_token_maker: %s (0x%lx)\n", what.c_str(), static_cast<unsigned long>(rv));
    std::exit(1);
}

void check(CK_RV rv, const char *call)
{
    if (rv != CKR_OK)
        fail(call, rv);
}

// Only an absent variable ends the program; one set to nothing comes back as an empty string.
std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    if (!value)
        fail(std::string("no ") + name);
    return value;
}

// PKCS #11 labels are fixed fields filled up with blanks, with no null at the end. At size 32,
// "Teste" becomes five letters and 27 blanks.
std::string padded(const std::string &text, size_t size)
{
    std::string field(size, ' ');
    field.replace(0, std::min(size, text.size()), text.substr(0, size));
    return field;
}

// Undoes that padding. When the field is all blanks, find_last_not_of gives npos, which wraps to 0
// once 1 is added, so the result is empty.
std::string trimmed(const CK_UTF8CHAR *text, size_t size)
{
    std::string value(reinterpret_cast<const char *>(text), size);
    return value.substr(0, value.find_last_not_of(' ') + 1);
}

// The slot of the token with this label, or of the first token not initialised for "".
CK_SLOT_ID slotOf(const std::string &label, CK_TOKEN_INFO &info)
{
    CK_ULONG count = 0;
    // Given a null list, the module reports only how many slots there are; the second call fills a
    // list of that size.
    check(api->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slotIds(count);
    check(api->C_GetSlotList(CK_TRUE, slotIds.data(), &count), "C_GetSlotList");
    for (const CK_SLOT_ID slot : slotIds) {
        // Each turn overwrites info, so on return it describes the token of the chosen slot.
        // initToken reads the serial from it.
        check(api->C_GetTokenInfo(slot, &info), "C_GetTokenInfo");
        const bool initialised = info.flags & CKF_TOKEN_INITIALIZED;
        if (label.empty() ? !initialised : (initialised && trimmed(info.label, sizeof info.label) == label))
            return slot;
    }
    fail("no token " + label);
}

// The session is read/write because setting a PIN and creating a token object both need one. The
// PIN goes as pointer and length; the casts are there because the interface takes pointers to
// non-const. The caller logs out and closes the session.
CK_SESSION_HANDLE loggedIn(CK_SLOT_ID slot, CK_USER_TYPE user, const std::string &pin)
{
    CK_SESSION_HANDLE session = 0;
    check(api->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), "C_OpenSession");
    check(api->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin.data())), pin.size()),
          "C_Login");
    return session;
}

void initToken(const std::string &label)
{
    CK_TOKEN_INFO info;
    const CK_SLOT_ID slot = slotOf("", info);
    const std::string soPin = environment("GV_TEST_SO_PIN");
    const std::string tokenLabel = padded(label, 32);
    // C_InitToken takes no length for the label: it reads 32 bytes from the pointer, so the label
    // must be padded to that size first.
    check(api->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(soPin.data())), soPin.size(),
                           reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(tokenLabel.data()))),
          "C_InitToken");
    // SoftHSM moves an initialised token to a slot of its own: it is looked for by label.
    api->C_Finalize(nullptr);
    check(api->C_Initialize(nullptr), "C_Initialize");
    const CK_SLOT_ID initialised = slotOf(label, info);
    // The user PIN can be set only by the security officer, who logs in with the PIN just given to
    // C_InitToken.
    const CK_SESSION_HANDLE session = loggedIn(initialised, CKU_SO, soPin);
    const std::string userPin = environment("GV_TEST_USER_PIN");
    check(api->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(userPin.data())), userPin.size()),
          "C_InitPIN");
    api->C_Logout(session);
    api->C_CloseSession(session);
    std::printf("%s\n", trimmed(info.serialNumber, sizeof info.serialNumber).c_str());
}

// Gives the number as unsigned big-endian bytes without leading zeros, the form PKCS #11 takes:
// 65537 becomes 01 00 01. The pointer starts null so that OpenSSL allocates the number, which is
// wiped when freed because it may be a private part of the key.
std::vector<unsigned char> parameter(EVP_PKEY *key, const char *name)
{
    BIGNUM *number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        fail(std::string("no ") + name);
    std::vector<unsigned char> bytes(size_t(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_clear_free(number);
    return bytes;
}

// Takes two digits a byte: "0a1f" gives 0x0a and 0x1f, and an empty string gives no bytes.
std::vector<unsigned char> fromHex(const std::string &hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void importKey(const std::string &label, const char *keyPath, const std::string &idHex, bool alwaysAuthenticate)
{
    FILE *file = std::fopen(keyPath, "r");
    EVP_PKEY *key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file)
        std::fclose(file);
    if (!key)
        fail(std::string("cannot read ") + keyPath);
    // Entry i here and entry i of types name the same part of the key. The loop that adds the
    // attributes pairs them by index, so a change to one list needs the same change in the other.
    const char *names[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    const CK_ATTRIBUTE_TYPE types[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                       CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT};
    std::vector<std::vector<unsigned char>> values;
    for (const char *name : names)
        values.push_back(parameter(key, name));
    EVP_PKEY_free(key);

    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL always = alwaysAuthenticate ? CK_TRUE : CK_FALSE;
    std::vector<unsigned char> id = fromHex(idHex);
    char keyLabel[] = "Chave";
    // The attributes hold pointers, not copies: id, values and the flags must stay alive and
    // unchanged until C_CreateObject returns. CKA_TOKEN keeps the key in the token after this
    // process ends, and the label's size leaves out its closing null.
    std::vector<CK_ATTRIBUTE> attributes = {
        {CKA_CLASS, &keyClass, sizeof keyClass},   {CKA_KEY_TYPE, &keyType, sizeof keyType},
        {CKA_TOKEN, &yes, sizeof yes},             {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_SENSITIVE, &yes, sizeof yes},         {CKA_SIGN, &yes, sizeof yes},
        {CKA_ALWAYS_AUTHENTICATE, &always, sizeof always},
        {CKA_ID, id.data(), id.size()},            {CKA_LABEL, keyLabel, sizeof keyLabel - 1},
    };
    for (size_t i = 0; i < values.size(); ++i)
        attributes.push_back({types[i], values[i].data(), values[i].size()});

    CK_TOKEN_INFO info;
    // A private object can be created only while the user is logged in.
    const CK_SESSION_HANDLE session = loggedIn(slotOf(label, info), CKU_USER, environment("GV_TEST_USER_PIN"));
    CK_OBJECT_HANDLE object = 0;
    check(api->C_CreateObject(session, attributes.data(), attributes.size(), &object), "C_CreateObject");
    api->C_Logout(session);
    api->C_CloseSession(session);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4)
        fail("usage: soft_token_maker MODULE init LABEL | MODULE key LABEL KEY.pem ID [always-authenticate]");
    void *module = dlopen(argv[1], RTLD_NOW);
    auto getFunctionList = module ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList")) : nullptr;
    if (!getFunctionList)
        fail(std::string("cannot load ") + argv[1]);
    check(getFunctionList(&api), "C_GetFunctionList");
    check(api->C_Initialize(nullptr), "C_Initialize");
    const std::string command = argv[2];
    // init needs only the four arguments checked above, while key needs six; a key command with
    // fewer falls through to the last branch.
    if (command == "init")
        initToken(argv[3]);
    else if (command == "key" && argc >= 6)
        importKey(argv[3], argv[4], argv[5], argc > 6 && std::strcmp(argv[6], "always-authenticate") == 0);
    else
        fail("unknown command " + command);
    api->C_Finalize(nullptr);
    return 0;
}
