// Replays the inflate fuzz target's corpus (corpus/inflate): an input that
// once showed a fault stays checked on every build.
#include "tests/foundation/inflatecheck.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

TEST(InflateCorpus, EveryInputAgreesWithZlib)
{
    EXPECT_EQ(testsupport::corpusFaults(QStringLiteral("foundation/corpus/inflate"), CheckInflateInput), QStringList());
}
