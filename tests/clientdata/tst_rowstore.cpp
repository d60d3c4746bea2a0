#include "TestValues.h"
#include "clientdata/RowStore.h"

#include <QDate>
#include <QTest>

using clientdata::RowStore;
using core::Variant;
using wire::FieldKind;

// Every value put in a column reads back as it was put, whether the column packs it or keeps it aside,
// and its neighbours stay as they were.
class TestRowStore : public QObject {
    Q_OBJECT

private slots:
    void everyValueReadsBackAsPut_data();
    void everyValueReadsBackAsPut();
    void changedTextsKeepTheirNeighbours();
    void rowsAndTextsBeyondABlock();
    void cellsGoWhereTheirColumnsSay();
};

void TestRowStore::everyValueReadsBackAsPut_data()
{
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<Variant>("value");
    QTest::addColumn<Variant>("then"); // put over it, and then the first again
    const Variant null = Variant::null();
    QTest::newRow("integer") << FieldKind::Integer << i32(-7) << i32(2147483647);
    QTest::newRow("integer column, Null") << FieldKind::Integer << null << i32(0);
    QTest::newRow("integer column, Empty") << FieldKind::Integer << Variant() << i32(5);
    QTest::newRow("integer column, 64 bits") << FieldKind::Integer << Variant(std::int64_t{1} << 40) << i32(1);
    QTest::newRow("integer column, a text") << FieldKind::SmallInt << text("12") << i32(12);
    QTest::newRow("text") << FieldKind::String << text("Болт М8х40 «оцинк.»") << text("x");
    QTest::newRow("empty text") << FieldKind::String << text("") << null;
    QTest::newRow("text column, Null") << FieldKind::String << null << text("");
    QTest::newRow("text column, a number") << FieldKind::String << i32(3) << text("3");
    QTest::newRow("date") << FieldKind::Date << Variant(QDate(2026, 12, 25)) << Variant(QDate(1970, 1, 1));
    QTest::newRow("date before 1970") << FieldKind::Date << Variant(QDate(1899, 12, 30)) << null;
    QTest::newRow("double") << FieldKind::Double << Variant(2.5) << null;
    QTest::newRow("big integer") << FieldKind::BigInt << Variant(std::int64_t{-1} << 50) << Variant();
}

void TestRowStore::everyValueReadsBackAsPut()
{
    QFETCH(FieldKind, kind);
    QFETCH(Variant, value);
    QFETCH(Variant, then);
    RowStore store;
    store.reset({FieldKind::Integer, kind, FieldKind::String}, 3);
    for (std::size_t r = 0; r < 3; ++r) {
        store.setValue(r, 0, i32(static_cast<int>(r)));
        store.setValue(r, 2, text("сосед"));
    }
    QCOMPARE(store.value(1, 1), Variant()); // not put yet: Empty
    store.setValue(1, 1, value);
    QCOMPARE(store.value(1, 1), value);
    QCOMPARE(store.value(1, 1).type(), value.type());
    store.setValue(1, 1, then);
    QCOMPARE(store.value(1, 1), then);
    store.setValue(1, 1, value);
    QCOMPARE(store.value(1, 1), value);
    for (std::size_t r = 0; r < 3; ++r) {
        QCOMPARE(store.value(r, 0), i32(static_cast<int>(r)));
        QCOMPARE(store.value(r, 2), text("сосед"));
        if (r != 1)
            QCOMPARE(store.value(r, 1), Variant());
    }
    std::vector<Variant> row;
    store.readRow(1, row);
    QCOMPARE(row, (std::vector<Variant>{i32(1), value, text("сосед")}));
}

// An edited text goes to the end of its column's bytes: the texts before and after it keep theirs.
void TestRowStore::changedTextsKeepTheirNeighbours()
{
    RowStore store;
    store.reset({FieldKind::String}, 3);
    store.setValue(0, 0, text("первый"));
    store.setValue(1, 0, text("второй"));
    store.setValue(2, 0, text("третий"));
    store.squeeze();
    store.setValue(1, 0, text("второй, длиннее прежнего"));
    store.setValue(0, 0, text(""));
    QCOMPARE(store.value(0, 0), text(""));
    QCOMPARE(store.value(1, 0), text("второй, длиннее прежнего"));
    QCOMPARE(store.value(2, 0), text("третий"));
}

// Rows added a frame at a time past a block of rows, and texts past a block of bytes, one of them
// longer than a block, all read back.
void TestRowStore::rowsAndTextsBeyondABlock()
{
    RowStore store;
    store.reset({FieldKind::Integer, FieldKind::String}, 0);
    const QString longText(70000, QChar(u'ж'));
    const std::size_t rows = 10000;
    for (std::size_t first = 0; first < rows; first += 700) {
        const std::size_t count = std::min<std::size_t>(700, rows - first);
        store.appendRows(count);
        for (std::size_t r = first; r < first + count; ++r) {
            store.setValue(r, 0, i32(static_cast<int>(r)));
            store.setValue(r, 1, r == 5000 ? Variant(longText) : Variant(QStringLiteral("строка %1").arg(r)));
        }
    }
    store.squeeze();
    QCOMPARE(store.rowCount(), rows);
    for (std::size_t r = 0; r < rows; ++r) {
        QCOMPARE(store.value(r, 0), i32(static_cast<int>(r)));
        if (r == 5000)
            QCOMPARE(store.value(r, 1).toText(), longText);
        else
            QCOMPARE(store.value(r, 1).toText(), QStringLiteral("строка %1").arg(r));
    }
}

// Cells as a fetch delivers them: in the delivered order, to the columns the map names, the ones it
// does not name (and any beyond it, from a malformed row) dropped; a text's bytes kept as they came,
// a byte-order mark at its start included.
void TestRowStore::cellsGoWhereTheirColumnsSay()
{
    RowStore store;
    store.reset({FieldKind::String, FieldKind::Integer, FieldKind::Double}, 0);
    const std::vector<int> columnOf{1, -1, 0};
    core::CellSink& cells = store.appendRow(columnOf);
    cells.integer(qint64{1} << 40);
    cells.text("dropped");
    cells.text("\xEF\xBB\xBF"
               "Гайка");
    cells.real(1.5); // a fourth cell: the map has none
    core::CellSink& next = store.appendRow(columnOf);
    next.integer(-3);
    next.null();
    next.null();
    QCOMPARE(store.rowCount(), std::size_t{2});
    QCOMPARE(store.value(0, 1), Variant(std::int64_t{1} << 40));
    QCOMPARE(store.value(0, 0), Variant(QString(QChar(0xFEFF)) + QString::fromUtf8("Гайка")));
    QCOMPARE(store.value(0, 2), Variant());
    QCOMPARE(store.value(1, 1), i32(-3));
    QCOMPARE(store.value(1, 0), Variant::null());
}

QTEST_APPLESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
