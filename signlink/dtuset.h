#pragma once
// The DTU server: a TCP server for GPRS data units, with the ten calls the
// GPRS service and transport use. A unit connects, registers its identity in
// one line and then carries its sign's bytes both ways (signlink/dtu-protocol.md).
//
// Handles are 32-bit and never reused while the program runs; 0 is no handle.
// Every call may come from any thread (the user-interface thread polls for new
// units while a job thread reads and writes one of them).
#include <QByteArray>
#include <QString>
#include <cstdint>

// Size of each text buffer of DTU_GetClientInfo: text ending at a zero byte
// or after this many characters.
constexpr int DTUTextSize = 32;

// A server on port (0: a port the system picks). address: the listening
// address, empty for every interface of the machine; options is not used.
uint32_t DTU_AddNetServer(const QString &address, int32_t port, const QString &options);
// Starts listening; non-zero when the server runs.
int32_t DTU_Init(uint32_t handle);
// Stops a server (closing its units' connections and forgetting the units),
// or drops one unit's connection.
int32_t DTU_Uninit(uint32_t handle);
// Frees a server or a unit (a running one is stopped first).
int32_t DTU_Delete(uint32_t handle);
// The handle of one unit that registered since the previous call, 0 when none.
uint32_t DTU_GetNewConnectedClient(uint32_t server);
// Fills the six details of a unit; each text buffer holds DTUTextSize bytes.
// info is the unit's TCP port on its side. Non-zero for a known unit.
int32_t DTU_GetClientInfo(uint32_t client, char *ip, int32_t *info, char *unitType, char *unitName, char *unitId,
                          char *phone);
// Non-zero while the unit is connected.
int32_t DTU_IsClientAvailable(uint32_t client);
// Queues count bytes for the unit; the number queued (0 when the unit is gone
// or its output queue is full).
int32_t DTU_SendData(uint32_t client, const void *buffer, int32_t count);
// Moves up to count waiting bytes into buffer; the number moved.
int32_t DTU_ReceiveData(uint32_t client, void *buffer, int32_t count);
// Received bytes waiting, at least 0.
int32_t DTU_GetReceiveDataCount(uint32_t client);

// Besides the ten calls:
// Blocks up to realMs real milliseconds until bytes wait or the unit is gone;
// true when bytes wait.
bool DTUWaitReceive(uint32_t client, int64_t realMs);
// The port a running server listens on, 0 when it does not run.
uint16_t DTUServerPort(uint32_t server);

// Limits of the server.
namespace DTULimits {
constexpr int MaxRegistrationLine = 160;     // bytes, line end included
constexpr int64_t RegistrationTimeoutMs = 10000;
constexpr int MaxPendingConnections = 32;    // connections not yet registered
constexpr int MaxUnits = 1024;               // units one server keeps
constexpr qsizetype MaxReceiveBuffer = 64 * 1024;
constexpr qsizetype MaxSendBuffer = 256 * 1024;
}
