#pragma once
// The application exception: failures of the sign link, the JTAG cable, sign
// jobs and file sizes, whose message is the catalogue text of a numeric code.
#include "platform/exceptions.h"
#include <cstdint>

class EKqappException : public Exception {
public:
    // Stores the code and takes the message from the code table; a code above
    // 25 gives "A miss-reported error.".
    static EKqappException CreateCode(uint8_t code);
    explicit EKqappException(uint8_t code);

    uint8_t Code;

    // Error codes with a raiser in the program.
    enum : uint8_t {
        ecNoError = 0,
        ecPortNotOpen = 1,
        ecCanNotOpenPort = 3,
        ecTimeout = 4,
        ecInvalidPortNumber = 6,
        ecJtagIdUnmatch = 7,
        ecNoCable = 8,
        ecNoJtagConnection = 9,
        ecCanNotEnterDebug = 12,
        ecCanNotExitDebug = 13,
        ecUserBreak = 17,
        ecFileIO = 18,
        ecFileTooLarge = 19,
        ecWritingDiskFailed = 21,
        ecProtocolUnmatched = 23,
        ecUnknownError = 24,
        ecBoxBaudrate = 25,
    };
};
