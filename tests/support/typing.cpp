#include "tests/support/typing.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace testsupport {

void TypeInto(QComboBox *box, const QString &text, Qt::Key last)
{
    QLineEdit *line = box->lineEdit();
    ASSERT_TRUE(line);
    box->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box->window()));
    line->setFocus();
    ASSERT_TRUE(line->hasFocus());
    // As Ctrl+A does; some boxes filter the synthetic key, whose text is "a".
    line->selectAll();
    QTest::keyClicks(line, text);
    if (last != Qt::Key_unknown)
        QTest::keyClick(line, last);
}

}  // namespace testsupport
