#pragma once

// The PKCS #11 types and constants as p11-kit ships them (libp11-kit-dev): modules are
// loaded at run time, so nothing of p11-kit is linked.
#include <p11-kit/pkcs11.h>
