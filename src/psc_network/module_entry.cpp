// The PSC module's one entry point, which the programs resolve by name when they first call a
// PSC (see cloud/psc_transport.h).

#include "psc_network/network_transport.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT Cloud::PscTransport *gv_psc_transport(int interfaceVersion,
                                                               const Cloud::PscConnection *connection)
{
    if (interfaceVersion != Cloud::pscModuleInterface || !connection)
        return nullptr;
    return new Cloud::NetworkTransport(*connection);
}
