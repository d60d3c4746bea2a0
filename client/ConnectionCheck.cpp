/*
 * Makes one trial connection with the given settings and describes it in a line of text. It opens
 * the client's data module, reads the record counts of three lists, then closes the connection; an
 * error while opening goes straight to the caller.
 */
#include "ConnectionCheck.h"

#include "untDMClient.h"

namespace melnor {

QString checkConnection(const ClientSettings& settings)
{
    TdmdDMClient dm(settings);
    dm.open(); // the lists are fetched as it opens
    // caFile alone decides between TLS and plain TCP, so a certificateFile set without it is still
    // reported as plain TCP.
    const QString how = settings.caFile.isEmpty() ? QStringLiteral("plain TCP")
                        : settings.certificateFile.isEmpty()
                            ? QStringLiteral("TLS")
                            : QStringLiteral("TLS with the certificate %1").arg(settings.certificateFile);
    const QString line = QStringLiteral("Connected to %1:%2 over %3; the server lists %4 goods, %5 sales and %6 "
                                        "purchases")
                             .arg(dm.MySocketConnection.peerAddress())
                             .arg(settings.port)
                             .arg(how)
                             .arg(dm.cdsTovar.recordCount())
                             .arg(dm.cdsProdaji.recordCount())
                             .arg(dm.cdsZakupki.recordCount());
    dm.MySocketConnection.close();
    return line;
}

} // namespace melnor
