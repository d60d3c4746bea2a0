#include "MelnorProgram.h"
#include "OlderTarvik.h"
#include "StockHistory.h"
#include "TarvikFixture.h"
#include "WarehouseRows.h"
#include "firebird/Statement.h"
#include "untDMClient.h"
#include "untHistoryClient.h"
#include "untStudentMainClient.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>

using core::Variant;
using melnor::causeText;
using melnor::ClientSettings;
using melnor::dmdDMClient;
using melnor::frmHistoryClient;
using melnor::frmStudentMainClient;
using melnor::MelnorProgram;

class TestHistory : public QObject, TarvikFixture {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void init();
    void cleanup();
    void causesInTheStorekeepersWords_data();
    void causesInTheStorekeepersWords();
    void theMovesOfTheRowUnderTheCursor_data();
    void theMovesOfTheRowUnderTheCursor();
    void aRowWithOnlyItsFirstMoveAndTheLock();
    void aServerWithoutTheJournal();

private:
    // Clicks the goods grid's row of that code, as the storekeeper would.
    void clickGoodsRow(int code);
    // The history grid's cells, a line a row, "|" between the columns.
    QStringList historyCells() const;
    // The user Tarvik's sessions and the test's own statements attach as.
    QString attachedUser() const;
    // The server, client address and user cells of a move made by another program than Tarvik (the
    // test's statements): no server, and the engine's address of the attachment.
    QString otherProgram() const;
    // The journal's stock of the goods row as the chart's steps should be, read from the database.
    QList<QPointF> journalSteps(int code) const;

    std::unique_ptr<MelnorProgram> m_program;
};

void TestHistory::init()
{
    setUp(warehouseRows(), {.window = false});
    ClientSettings settings;
    settings.port = m_server->port();
    m_program = std::make_unique<MelnorProgram>(settings);
    dmdDMClient->MySocketConnection.open();
    frmStudentMainClient->show();
    QVERIFY(QTest::qWaitForWindowActive(frmStudentMainClient));
}

void TestHistory::cleanup()
{
    m_program.reset();
    tearDown();
}

void TestHistory::clickGoodsRow(int code)
{
    ui::DataGrid* grid = frmStudentMainClient->DBGrid1;
    int row = 0;
    while (row < grid->model()->rowCount() && grid->model()->index(row, 0).data().toInt() != code)
        ++row;
    QVERIFY(row < grid->model()->rowCount());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 1)).center());
    QCOMPARE(dmdDMClient->cdsTovar.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger(), code);
}

QStringList TestHistory::historyCells() const
{
    const QAbstractItemModel* model = frmHistoryClient->DBGrid1->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c < model->columnCount(); ++c) // all but the time
            cells << model->index(r, c).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

QString TestHistory::attachedUser() const
{
    return m_db->scalar(QStringLiteral("SELECT CURRENT_USER AS V FROM RDB$DATABASE")).toText();
}

QString TestHistory::otherProgram() const
{
    const Variant address =
        m_db->scalar(QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'CLIENT_ADDRESS') AS V FROM RDB$DATABASE"));
    // The journal keeps the address without the engine's "/port".
    return u'|' + (address.isNull() ? QString() : address.toText().section(u'/', 0, 0)) + u'|' + attachedUser();
}

QList<QPointF> TestHistory::journalSteps(int code) const
{
    fb::Database db(m_db->params());
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    s.setSql(QStringLiteral("SELECT MOVEDAT, STOCKAFTER FROM STOCKJOURNAL WHERE KODNOMENLATURA = %1 ORDER BY MOVENO")
                 .arg(code));
    QList<QPointF> steps;
    for (s.execute(); !s.eof(); s.next()) {
        const auto at = qreal(s.value(QStringLiteral("MOVEDAT")).toDateTime().toMSecsSinceEpoch());
        if (!steps.isEmpty())
            steps << QPointF(at, steps.last().y());
        steps << QPointF(at, qreal(s.value(QStringLiteral("STOCKAFTER")).toInt32()));
    }
    return steps;
}

void TestHistory::causesInTheStorekeepersWords_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("namesRow");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* cause, bool namesRow, const char* text) {
        QTest::addRow("%s%s", cause, namesRow ? " with a row" : "")
            << QString::fromLatin1(cause) << namesRow << QString::fromUtf8(text);
    };
    row("NEW", false, "Новый товар");
    row("EDIT", false, "Изменение товара");
    row("DELETE", false, "Удаление товара");
    row("RECEIVE", true, "Приход");
    row("SHIP", true, "Отгрузка");
    row("OPENING", false, "Начальный остаток");
    row("OPENING", true, "Обработана до журнала");
    row("ENTERED", true, "Внесена обработанной");
    row("REPAIR", false, "Исправление");
    row("LATER", false, "LATER"); // a cause of a newer server, as it is
}

void TestHistory::causesInTheStorekeepersWords()
{
    QFETCH(QString, cause);
    QFETCH(bool, namesRow);
    QFETCH(QString, text);
    QCOMPARE(causeText(cause, namesRow), text);
}

void TestHistory::theMovesOfTheRowUnderTheCursor_data()
{
    QTest::addColumn<bool>("byMenu"); // the grid's context menu; otherwise Ctrl+H
    QTest::newRow("Ctrl+H") << false;
    QTest::newRow("context menu") << true;
}

// Goods 6: added with 1500, 250 shipped and 25 received through Tarvik, then its stock set to 1200
// by another program. The window shows the four moves newest first, and the chart their steps.
void TestHistory::theMovesOfTheRowUnderTheCursor()
{
    QFETCH(bool, byMenu);
    auto other = m_server->connect();
    TarvikUnderTest::call(*other, QStringLiteral("OtdatTovar"), {std::int32_t{4}, std::int32_t{6}, std::int32_t{250}});
    TarvikUnderTest::call(*other, QStringLiteral("PrinyatTovar"), {std::int32_t{7}, std::int32_t{6}, std::int32_t{25}});
    m_db->run(QStringLiteral("UPDATE NOMENKLATURA SET KOLICHESTVOOST = 1200 WHERE KODNOMENLATURA = 6; COMMIT;"));
    dmdDMClient->RefreshAllDataSets();
    clickGoodsRow(2);
    clickGoodsRow(6);
    ui::DataGrid* goods = frmStudentMainClient->DBGrid1;
    QCOMPARE(goods->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(goods->actions(),
             (QList<QAction*>{frmStudentMainClient->actHistory, frmStudentMainClient->actExportGoods}));
    if (byMenu) {
        QString entry;
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            entry = menu->actions().value(0)->text() + u' ' + menu->actions().value(0)->shortcut().toString();
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
            if (menu->isVisible()) // not chosen: end the menu, not the run
                menu->close();
        });
        const QPoint at = goods->visualRect(goods->currentIndex()).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, goods->viewport()->mapToGlobal(at));
        QApplication::sendEvent(goods->viewport(), &event);
        QCOMPARE(entry, QString::fromUtf8("История движения Ctrl+H"));
    } else {
        QTest::keyClick(goods, Qt::Key_H, Qt::ControlModifier);
    }
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    QVERIFY(frmHistoryClient->isVisible());
    QCOMPARE(frmHistoryClient->windowTitle(), QString::fromUtf8("История движения: 6 — Кабель ВВГнг 3х2,5"));

    ui::DataGrid* grid = frmHistoryClient->DBGrid1;
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, QString::fromUtf8("Дата и время|Изменение|Остаток|Причина|Документ, строка|Сервер|Адрес "
                                       "клиента|Пользователь БД")
                         .split(u'|'));
    const QString tarvik = QSysInfo::machineHostName() + QStringLiteral("|127.0.0.1|") + attachedUser();
    QCOMPARE(historyCells(), (QStringList{QString::fromUtf8("-75|1200|Изменение товара||") + otherProgram(),
                                          QString::fromUtf8("+25|1275|Приход|ПН-0003, строка закупки 7|") + tarvik,
                                          QString::fromUtf8("-250|1250|Отгрузка|РН-0003, строка продажи 4|") + tarvik,
                                          QString::fromUtf8("+1500|1500|Новый товар||") + otherProgram()}));
    // No text is cut: every cell has the room its delegate asks for.
    QStyleOptionViewItem option;
    option.initFrom(grid);
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            QVERIFY2(grid->itemDelegate()->sizeHint(option, grid->model()->index(r, c)).width() <= grid->columnWidth(c),
                     qPrintable(titles[c] + u' ' + grid->model()->index(r, c).data().toString()));

    const QList<QPointF> steps = journalSteps(6);
    QCOMPARE(steps.size(), 7);
    QCOMPARE(frmHistoryClient->Series1->points(), steps);
    QVERIFY(frmHistoryClient->AxisTime->min().toMSecsSinceEpoch() < qint64(steps.first().x()));
    QVERIFY(frmHistoryClient->AxisTime->max().toMSecsSinceEpoch() > qint64(steps.last().x()));
    QVERIFY(frmHistoryClient->AxisStock->min() <= 0 && frmHistoryClient->AxisStock->max() > 1500);
}

// Goods 9 has no move but its adding. The window is reused for it; locking hides it, and a locked
// window's key opens nothing.
void TestHistory::aRowWithOnlyItsFirstMoveAndTheLock()
{
    clickGoodsRow(6);
    QTest::keyClick(frmStudentMainClient->DBGrid1, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(frmHistoryClient->DBGrid1->model()->rowCount(), 1);
    clickGoodsRow(9);
    QTest::keyClick(frmStudentMainClient->DBGrid1, Qt::Key_H, Qt::ControlModifier);
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    QCOMPARE(frmHistoryClient->windowTitle(), QString::fromUtf8("История движения: 9 — Рулетка 5 м"));
    QCOMPARE(historyCells(), QStringList{QString::fromUtf8("+44|44|Новый товар||") + otherProgram()});
    const QList<QPointF> steps = journalSteps(9);
    QCOMPARE(steps.size(), 1);
    QCOMPARE(frmHistoryClient->Series1->points(), steps);
    QVERIFY(frmHistoryClient->Series1->pointsVisible()); // one point, drawn
    QVERIFY(frmHistoryClient->AxisTime->min().toMSecsSinceEpoch() < qint64(steps.first().x()));
    QVERIFY(frmHistoryClient->AxisTime->max().toMSecsSinceEpoch() > qint64(steps.first().x()));
    QVERIFY(frmHistoryClient->AxisStock->min() <= 0 && frmHistoryClient->AxisStock->max() > 44);

    frmStudentMainClient->btnLock->click();
    QVERIFY(!frmHistoryClient->isVisible());
    QTest::keyClick(frmStudentMainClient, Qt::Key_H, Qt::ControlModifier);
    QTest::keyClick(frmStudentMainClient->DBGrid1, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!frmHistoryClient->isVisible());
}

// The window open for a row when the storekeeper meets a server without the journal: the error in
// Russian, and the window gone rather than an empty list under the other row's caption.
void TestHistory::aServerWithoutTheJournal()
{
    clickGoodsRow(6);
    QTest::keyClick(frmStudentMainClient->DBGrid1, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(frmHistoryClient->isVisible());
    OlderTarvik older(m_db->params(), {}, {QStringLiteral("fibDSPJournal")});
    dmdDMClient->MySocketConnection.close();
    dmdDMClient->MySocketConnection.port = older.port();
    dmdDMClient->MySocketConnection.open();
    clickGoodsRow(7);
    QTest::keyClick(frmStudentMainClient->DBGrid1, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(m_boxes.texts(), QStringList{QString::fromUtf8(
                                  "Сервер не ведёт историю движения товаров: его версия старше, чем у клиента")});
    QVERIFY(!frmHistoryClient->isVisible());
    dmdDMClient->MySocketConnection.close(); // before the older server goes
}

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
