/*
 * Writes the protocol version and the packed software version into the settings the link layer
 * reads, then flushes them.
 */
#include "tests/support/sim/simsettings.h"

#include "platform/settings.h"
#include "signlink/comm.h"

namespace sim {

void setProtocol(int version)
{
    RegistryKey key;
    key.WriteInteger("SoftwareVersion", int(GetPackedVersion()));
    key.WriteInteger("Protocol", version);
    key.Flush();
}

}  // namespace sim
