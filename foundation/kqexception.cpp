/*
 * Builds the application exception from a one-byte code, with the code's catalogue message.
 */
#include "foundation/kqexception.h"

#include "foundation/resstrings.h"

namespace {
QString codeMessage(uint8_t code)
{
    // Codes past 25 fall back to one shared message.
    if (code > 25)
        return LoadResString(SErrMissReported);
    return LoadResString(ResStringId(SErrNoError + code));
}
}

EKqappException::EKqappException(uint8_t code) : Exception(codeMessage(code)), Code(code) {}

EKqappException EKqappException::CreateCode(uint8_t code)
{
    return EKqappException(code);
}
