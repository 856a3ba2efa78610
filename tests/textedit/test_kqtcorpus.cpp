// Replays the ".kqt" fuzz target's corpus (corpus/kqt): an input that once
// showed a fault stays checked on every build.
#include "tests/support/testsupport.h"
#include "tests/textedit/kqtcheck.h"

#include <gtest/gtest.h>

TEST(KqtCorpus, EveryInputOpensAndSavesAsAUserDoesOrFailsCleanly)
{
    EXPECT_EQ(testsupport::corpusFaults(QStringLiteral("textedit/corpus/kqt"), CheckKqtInput), QStringList());
}
