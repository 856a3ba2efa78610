#pragma once
// A blocking TCP client for a job thread (POSIX sockets): connect and read
// time-outs on the program's clock, an input buffer, and output that collects
// until a threshold or a flush.
#include <QByteArray>
#include <QString>
#include <cstdint>

class TTcpClient {
public:
    TTcpClient() = default;
    ~TTcpClient() { Disconnect(); }
    TTcpClient(const TTcpClient &) = delete;
    TTcpClient &operator=(const TTcpClient &) = delete;

    QString Host;
    uint16_t Port = 0;
    int64_t ConnectTimeout = 1000;
    int64_t ReadTimeout = 1000;

    // Why the last connect attempt failed.
    enum class TConnectFailure { None, HostNotFound, Refused, NoAnswer, Other };
    // One connect attempt of at most ConnectTimeout; false on failure, with
    // the reason in LastFailure (and errno's text in LastFailureText).
    bool Connect();
    TConnectFailure LastFailure = TConnectFailure::None;
    QString LastFailureText;
    void Disconnect();
    bool Connected() const { return FSocket >= 0; }

    // Output collects until threshold bytes (0: every write goes out at once).
    void SetWriteBuffering(int threshold) { FThreshold = threshold; }
    // Hands bytes to the connection; false when the connection failed.
    bool Write(const void *buffer, int32_t count);
    // Sends the collected output; false when the connection failed.
    bool FlushOutput();
    void DiscardOutput() { FOut.clear(); }
    void DiscardInput() { FIn.clear(); }

    // Up to count bytes: what is buffered, else what arrives within
    // ReadTimeout. 0 on a time-out or a closed connection.
    int32_t Read(void *buffer, int32_t count);
    // Buffers what has arrived, without waiting; finds a peer that closed.
    void Poll();

private:
    bool SendAll(const char *data, qsizetype count);
    // One receive into the input buffer: bytes taken, 0 when nothing is
    // there yet, -1 when the connection ended (it is then closed).
    int ReceiveSome();
    int FSocket = -1;
    int FThreshold = 0;
    QByteArray FIn;
    QByteArray FOut;
};
