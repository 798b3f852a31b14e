// The output area as assistive technology sees it through QAccessible: the program's own text interface,
// counting in UTF-16 units, on small texts and at the end of a large one.
#include "AreaBytes.h"
#include "OutputAccessible.h"
#include "OutputArea.h"

#include <QAccessible>
#include <QTest>

#include <memory>

namespace {

// "line 1\r\n" ... "line 199999\r\n", then `last` without a line break.
QByteArray largeText(const QByteArray& last)
{
    // The loop writes 199,999 lines of 7 characters plus their digits, 1,399,993 + 1,088,889 =
    // 2,488,882 bytes, so the reserved 3,000,000 spare the string from growing on the way.
    QByteArray text;
    text.reserve(3'000'000);
    for (int i = 1; i < 200'000; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    return text + last;
}

// Offsets as Qt counts them: UTF-16 units.
int unitsIn(const QByteArray& bytes)
{
    return int(QString::fromUtf8(bytes).size());
}

} // namespace

// Texts go in as UTF-8 bytes while the accessible interface answers in UTF-16 units, so the
// expected numbers below differ from byte positions wherever a character is not ASCII.
class TestAccessible : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void theAreaAnswersWithTheProgramsEditableText();
    void characterCountIsInUtf16Units_data();
    void characterCountIsInUtf16Units();
    void lineAtOffset_data();
    void lineAtOffset();
    void caretAtTheEndOfALargeText();
    void answersForTheTextShownAfterANewTextAndUndo();
    void setCursorPositionMovesTheCaret_data();
    void setCursorPositionMovesTheCaret();
    void textOfARange_data();
    void textOfARange();
    void wordsAndCharactersKeepTheirOffsets_data();
    void wordsAndCharactersKeepTheirOffsets();
    void selectionBothWays();

private:
    // Shows `bytes` in the area and returns its text interface, or null when there is none, which
    // the callers check first. The pointer is not the caller's to delete and must not be used once
    // m_area is gone.
    QAccessibleTextInterface* textOf(const QByteArray& bytes);
    std::unique_ptr<OutputArea> m_area;
};

void TestAccessible::init()
{
    // A new area for each test and each data row, so no text, caret or undo history carries over.
    m_area = std::make_unique<OutputArea>();
}

void TestAccessible::cleanup()
{
    m_area.reset();
}

QAccessibleTextInterface* TestAccessible::textOf(const QByteArray& bytes)
{
    setAreaBytes(*m_area, bytes);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_area.get());
    return iface ? iface->textInterface() : nullptr;
}

void TestAccessible::theAreaAnswersWithTheProgramsEditableText()
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_area.get());
    // The cast gives null for a missing interface as well as for one of another class, so the
    // lines after it can use `iface`.
    QVERIFY(dynamic_cast<OutputAccessible*>(iface));
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->textInterface());
    QVERIFY(iface->state().editable);
    QVERIFY(iface->state().multiLine);
}

void TestAccessible::characterCountIsInUtf16Units_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("ascii with CR LF") << QByteArray("ab\r\ncd") << 6;
    QTest::newRow("e acute and euro: one unit each") << QByteArray("\xC3\xA9\xE2\x82\xAC") << 2;
    QTest::newRow("U+1F600: two units") << QByteArray("\xF0\x9F\x98\x80") << 2;
    // x, é, the line feed, €, the carriage return and z are one unit each and the emoji is two, 8
    // in all, against 13 bytes.
    QTest::newRow("mixed over lines") << QByteArray("x\xC3\xA9\n\xE2\x82\xAC\xF0\x9F\x98\x80\rz") << 8;
}

void TestAccessible::characterCountIsInUtf16Units()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QAccessibleTextInterface* text = textOf(bytes);
    QVERIFY(text);
    QCOMPARE(text->characterCount(), count);
    // An end of -1 stands for the end of the text.
    QCOMPARE(text->text(0, -1), QString::fromUtf8(bytes));
}

void TestAccessible::lineAtOffset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("start");

    QTest::newRow("CR LF ends a line") << QByteArray("one\r\ntwo") << 1 << u"one\r\n"_qs << 0;
    // The first line takes offsets 0 to 4, its CR LF included, so "two" and its CR take 5 to 8 and
    // offset 6 falls inside.
    QTest::newRow("so does a lone CR") << QByteArray("one\r\ntwo\rthree") << 6 << u"two\r"_qs << 5;
    // The literal is split because the `a` would otherwise be read as another digit of the \x80
    // escape. The emoji takes offsets 0 and 1, `a` 2 and the break 3, so `b` starts at 4.
    QTest::newRow("after a pair") << QByteArray("\xF0\x9F\x98\x80"
                                                "a\nb")
                                  << 4 << u"b"_qs << 4;
    // After a closing break there is one more line, empty, which starts and ends at offset 2.
    QTest::newRow("empty line at the end") << QByteArray("a\n") << -1 << QString() << 2;
    const QByteArray last = "the end \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    const QByteArray large = largeText(last);
    // The offset asked for is the second half of the emoji's pair, the last unit of the text; the
    // line must still come whole, starting at the total less the units of `last`.
    QTest::newRow("last of 200,000 lines")
        << large << unitsIn(large) - 1 << QString::fromUtf8(last) << unitsIn(large) - unitsIn(last);
    QTest::newRow("-1 is the end") << large << -1 << QString::fromUtf8(last)
                                   << unitsIn(large) - unitsIn(last);
}

void TestAccessible::lineAtOffset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(QString, line);
    QFETCH(int, start);
    QAccessibleTextInterface* text = textOf(bytes);
    QVERIFY(text);
    // Starting from -1 shows up an answer that leaves the offsets unset.
    int startOffset = -1;
    int endOffset = -1;
    QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &startOffset, &endOffset), line);
    QCOMPARE(startOffset, start);
    QCOMPARE(endOffset, start + line.size());
}

void TestAccessible::caretAtTheEndOfALargeText()
{
    // The last line is é and an emoji: 6 bytes but 3 units, which is where the 3 further down
    // comes from.
    const QByteArray bytes = largeText("\xC3\xA9\xF0\x9F\x98\x80");
    QAccessibleTextInterface* text = textOf(bytes);
    QVERIFY(text);
    m_area->send(QsciScintillaBase::SCI_DOCUMENTEND);
    QCOMPARE(text->cursorPosition(), unitsIn(bytes));
    QCOMPARE(text->characterCount(), unitsIn(bytes));

    int start = -1;
    int end = -1;
    // With a line boundary, the text before the caret is the whole previous line, not the part of
    // the caret's own line to its left. It ends where the last line starts, 3 units before the
    // end.
    QCOMPARE(text->textBeforeOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
        u"line 199999\r\n"_qs);
    QCOMPARE(end, unitsIn(bytes) - 3);
}

// A new text comes in a document of its own, and undo shows the old one again: both answer at once.
void TestAccessible::answersForTheTextShownAfterANewTextAndUndo()
{
    const QByteArray large = largeText("\xC3\xA9 end");
    QAccessibleTextInterface* text = textOf(large);
    QVERIFY(text);
    QCOMPARE(text->characterCount(), unitsIn(large));

    // The interface fetched for the large text is kept and asked again, so it must follow the area
    // to the new text and, after undo, back to the old one.
    const QByteArray small = "first\r\n\xF0\x9F\x98\x80 second";
    setAreaBytes(*m_area, small);
    QCOMPARE(text->characterCount(), unitsIn(small));
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(text->characterCount() - 1, QAccessible::LineBoundary, &start, &end),
        QString::fromUtf8("\xF0\x9F\x98\x80 second"));

    m_area->undo();
    QCOMPARE(text->characterCount(), unitsIn(large));
    QCOMPARE(text->textAtOffset(text->characterCount() - 1, QAccessible::LineBoundary, &start, &end),
        QString::fromUtf8("\xC3\xA9 end"));
    QCOMPARE(end, unitsIn(large));
}

void TestAccessible::setCursorPositionMovesTheCaret_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("position");
    // "é😀x\r\ny": é is 2 bytes and 1 unit, 😀 4 bytes and 2 units.
    QTest::newRow("start") << 0 << 0;
    QTest::newRow("after e acute") << 1 << 2;
    QTest::newRow("between the halves of a pair: after it") << 2 << 6;
    QTest::newRow("after the pair") << 3 << 6;
    // é, the emoji, x, CR and LF are 1 + 2 + 1 + 1 + 1 = 6 units and 2 + 4 + 1 + 1 + 1 = 9 bytes.
    QTest::newRow("next line") << 6 << 9;
    QTest::newRow("end") << 7 << 10;
    QTest::newRow("-1 is the end") << -1 << 10;
}

void TestAccessible::setCursorPositionMovesTheCaret()
{
    QFETCH(int, offset);
    QFETCH(int, position);
    QAccessibleTextInterface* text = textOf("\xC3\xA9\xF0\x9F\x98\x80x\r\ny");
    QVERIFY(text);
    // Moves the caret away from the start first, so that the row for offset 0 tests a real move.
    m_area->send(QsciScintillaBase::SCI_GOTOPOS, 4);
    text->setCursorPosition(offset);
    QCOMPARE(m_area->send(QsciScintillaBase::SCI_GETCURRENTPOS), position);
}

void TestAccessible::textOfARange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    // "first é\r\nsecond 😀\nthird": lines start at offsets 0, 9 and 19.
    QTest::newRow("across two line breaks") << 6 << 21 << u"é\r\nsecond 😀\nth"_qs;
    QTest::newRow("the pair alone") << 16 << 18 << u"😀"_qs;
    QTest::newRow("the CR of a CR LF") << 7 << 8 << u"\r"_qs;
    QTest::newRow("one whole line") << 9 << 19 << u"second 😀\n"_qs;
    QTest::newRow("to -1: the rest") << 15 << -1 << u" 😀\nthird"_qs;
    QTest::newRow("end before start: nothing") << 5 << 2 << QString();
}

void TestAccessible::textOfARange()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QAccessibleTextInterface* iface = textOf("first \xC3\xA9\r\nsecond \xF0\x9F\x98\x80\nthird");
    QVERIFY(iface);
    QCOMPARE(iface->text(start, end), text);
}

void TestAccessible::wordsAndCharactersKeepTheirOffsets_data()
{
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("side"); // -1 before, 0 at, 1 after
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("start");
    // "alpha é\r\nbeta 😀 gamma\r\ndelta": lines start at offsets 0, 9 and 24.
    QTest::newRow("word at, third line") << int(QAccessible::WordBoundary) << 0 << 26 << u"delta"_qs << 24;
    QTest::newRow("word at, second line") << int(QAccessible::WordBoundary) << 0 << 18 << u"gamma"_qs << 17;
    QTest::newRow("character at: the whole pair")
        << int(QAccessible::CharBoundary) << 0 << 14 << u"😀"_qs << 14;
    // The character at 14 is the pair in 14 and 15, so the one after it starts at 16, not 15.
    QTest::newRow("character after the pair") << int(QAccessible::CharBoundary) << 1 << 14 << u" "_qs << 16;
    // CR LF counts as one character: before offset 9 comes the whole break, starting at 7.
    QTest::newRow("character before a line") << int(QAccessible::CharBoundary) << -1 << 9 << u"\r\n"_qs << 7;
}

void TestAccessible::wordsAndCharactersKeepTheirOffsets()
{
    QFETCH(int, boundary);
    QFETCH(int, side);
    QFETCH(int, offset);
    QFETCH(QString, item);
    QFETCH(int, start);
    QAccessibleTextInterface* text = textOf("alpha \xC3\xA9\r\nbeta \xF0\x9F\x98\x80 gamma\r\ndelta");
    QVERIFY(text);
    const auto type = QAccessible::TextBoundaryType(boundary);
    int startOffset = -1;
    int endOffset = -1;
    const QString found = side < 0 ? text->textBeforeOffset(offset, type, &startOffset, &endOffset)
        : side > 0                 ? text->textAfterOffset(offset, type, &startOffset, &endOffset)
                                   : text->textAtOffset(offset, type, &startOffset, &endOffset);
    QCOMPARE(found, item);
    QCOMPARE(startOffset, start);
    // The end is exclusive and in units, so it is the start plus the QString's size whichever side
    // was asked for.
    QCOMPARE(endOffset, start + item.size());
}

void TestAccessible::selectionBothWays()
{
    // "é😀 abc": bytes 7..10 are offsets 4..7.
    QAccessibleTextInterface* text = textOf("\xC3\xA9\xF0\x9F\x98\x80 abc");
    QVERIFY(text);
    QCOMPARE(text->selectionCount(), 0);

    // The anchor is at byte 10 and the caret at 7, a selection made backwards. Its ends are still
    // reported in ascending order, 4 and 7, while the cursor is at the caret's end, 4.
    m_area->send(QsciScintillaBase::SCI_SETSEL, 10, 7);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 4);
    QCOMPARE(end, 7);
    QCOMPARE(text->cursorPosition(), 4);

    // Offsets 1 to 3 are the emoji, which is bytes 2 to 6.
    text->setSelection(0, 1, 3);
    QCOMPARE(m_area->send(QsciScintillaBase::SCI_GETSELECTIONSTART), 2);
    QCOMPARE(m_area->send(QsciScintillaBase::SCI_GETSELECTIONEND), 6);

    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
}

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
