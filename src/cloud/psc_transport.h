#pragma once

#include "cloud/cloud_failure.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace Cloud {

// The largest answer believed: far above any list of certificates or batch of signatures.
inline constexpr qint64 largestAnswer = 1024 * 1024;

// One HTTPS call to a PSC, as the client makes it.
struct PscCall
{
    QUrl url;
    QByteArray verb;                                 // GET, POST
    QList<QPair<QByteArray, QByteArray>> headers;    // sent as they are
    QByteArray body;                                 // filled with zeros once handed to the network
    QString step;                                    // "a autorização", ... as the failures say it
};

// How the calls to one PSC go: the authorities trusted beside the system's (the section's ac,
// each certificate in DER) and how long one call may take in all.
struct PscConnection
{
    QList<QByteArray> authorities;
    std::chrono::seconds timeout{60};
};

// What carries the calls to a PSC over HTTPS, on a thread of its own. Its rules (TLS always
// verified, redirects only to the call's own origin, the system's proxy, the whole call
// within the timeout, only a whole answer read, an answer over largestAnswer refused) are
// the PscClient's promises: see psc_client.h.
class PscTransport
{
public:
    virtual ~PscTransport() = default;
    // done gets the body of a whole 2xx answer, or why there is none; it is called on the
    // transport's thread. What is still on its way when the transport goes is aborted.
    virtual void send(PscCall call, std::function<void(CloudResult<QByteArray>)> done) = 0;
};

// The transport of the PSC module, loaded from the program's own folder the first time a PSC
// is called: the network libraries it needs are loaded with it, so a run that calls no PSC
// never maps them. A failure (Settings) names the module and says why, in the system's words.
CloudResult<std::shared_ptr<PscTransport>> openPscTransport(const PscConnection &connection);

// The folder the module is loaded from, instead of the program's own: for the tests, whose
// programs are built in another folder than the module.
void setPscModuleFolder(const QString &folder);

// What the module's entry point is called, and the version of the interface above that both
// sides were built with: a module of another version is refused, never called.
inline constexpr char pscModuleEntry[] = "gv_psc_transport";
inline constexpr int pscModuleInterface = 1;
using PscModuleEntry = PscTransport *(*)(int interfaceVersion, const PscConnection *connection);

} // namespace Cloud
