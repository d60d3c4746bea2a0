/*
 * Drives the storekeeper client's windows against a server and a database made for the test, then
 * compares the message boxes, the client's lists and the stored rows with what is expected. init()
 * sets up the fixture and startClient() makes the client, after which the forms and dmdDMClient
 * are reached through global pointers. Tests press real buttons and keys; modal document dialogs
 * go through withDialog(). scalar() and column() read the database apart from the client, so they
 * show what was really stored.
 */
#include "MelnorProgram.h"
#include "OlderTarvik.h"
#include "StorekeeperLogic.h"
#include "TarvikFixture.h"
#include "WarehouseRows.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "ui/MessageBoxes.h"
#include "untDMClient.h"
#include "untEnterClient.h"
#include "untNewTovar.h"
#include "untOtborSort.h"
#include "untPrihodovanie.h"
#include "untStartFormClient.h"
#include "untStudentMainClient.h"
#include "untUnlockClient.h"
#include "untVudacha.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using core::Variant;
using melnor::ClientSettings;
using melnor::countProcessed;
using melnor::dmdDMClient;
using melnor::DocumentDialog;
using melnor::FilterTarget;
using melnor::Form1;
using melnor::Form2;
using melnor::Form3;
using melnor::Form4;
using melnor::frmEnterClient;
using melnor::frmStartFormClient;
using melnor::frmStudentMainClient;
using melnor::frmUnlockClient;
using melnor::MelnorProgram;

Q_DECLARE_METATYPE(FilterTarget)

namespace {

// Shows a window in each of the states it has texts for, handing it to `measure` in each.
using Showing = std::function<void(const std::function<void(QWidget*)>& measure)>;

// A label's or button's text that its width cuts, in the widget's own font: "name: text (needs N px,
// has M)"; empty when it shows whole.
QString cutText(const QWidget* widget)
{
    // The width is measured in the widget's own font, since a window may give a label or button
    // another font than its neighbours.
    const QFontMetrics metrics(widget->font());
    int needed = 0;
    int room = 0;
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
        // A label's margin lies inside its contents rectangle on both sides: 100 px with a margin
        // of 2 leave 96 for the text.
        room = label->contentsRect().width() - 2 * label->margin();
        if (label->wordWrap()) { // its lines are as wide as the label: the height must hold them
            // The height of the text when wrapped to the label's width; 10000 is just a limit high
            // enough not to matter.
            const int lines =
                metrics.boundingRect(QRect(0, 0, room, 10000), int(label->alignment()) | Qt::TextWordWrap, text)
                    .height();
            // Turns a verdict on height into one on width for the common test below: room + 1
            // counts as cut, room as whole. Text 48 px high in a label of 32 px is therefore
            // reported as needing one pixel more than it has, whatever its real width.
            needed = lines > label->contentsRect().height() ? room + 1 : room;
        } else {
            needed = metrics.horizontalAdvance(text);
        }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
        // The style works out the contents rectangle from this option, so it must carry the
        // button's own state, text and icon.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const bool check = qobject_cast<const QRadioButton*>(button) || qobject_cast<const QCheckBox*>(button);
        // Radio buttons and check boxes lose room to their indicator, so each has its own contents
        // rectangle; other buttons are measured as push buttons.
        const QStyle::SubElement contents = qobject_cast<const QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
                                            : check                                   ? QStyle::SE_CheckBoxContents
                                                                                      : QStyle::SE_PushButtonContents;
        room = button->style()->subElementRect(contents, &option, button).width();
        if (!button->icon().isNull())
            room -= button->iconSize().width() + 4; // the icon and the gap the style draws beside the text
        needed = metrics.horizontalAdvance(text);
    }
    // Widgets that are neither labels nor buttons come here with an empty text and are passed
    // over.
    if (text.isEmpty() || needed <= room)
        return {};
    return QStringLiteral("%1: %2 (needs %3 px, has %4)").arg(widget->objectName(), text).arg(needed).arg(room);
}

} // namespace

// Lets a data row carry a function as a column. The macro specialises a template of Qt's and so
// must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Showing)

class TestDialogs : public QObject, TarvikFixture {
    Q_OBJECT

private slots:
    // The default locale belongs to the whole process and shapes the date texts;
    // gridsShowTitlesAndDatesWhole() changes it for its own run and sets Russian again at its end.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void init();
    void cleanup();
    void filterDialogAppliesRefusesAndResets();
    void filterDialogKeys_data();
    void filterDialogKeys();
    void returnInAnOperatorBoxAddsNothing();
    void editorKeys();
    void editorAddsChangesAndDeletes();
    void editorRefusesNumbersThatAreNone();
    void twinsShowTheirOwnTexts_data();
    void twinsShowTheirOwnTexts();
    void shippingAWholeDocument();
    void aWhollyProcessedDocumentIsRefused();
    void aPartlyProcessedDocumentIsFinished();
    void aDocumentStoppedAtARefusedRowIsFinishedByPressingAgain_data();
    void aDocumentStoppedAtARefusedRowIsFinishedByPressingAgain();
    void oneCallOrOnePerRow_data();
    void oneCallOrOnePerRow();
    void receivingUsesAnEditedCell();
    void gridsShowTitlesAndDatesWhole();
    void fixedTextsShowWhole_data();
    void fixedTextsShowWhole();

private:
    QString scalar(const QString& sql);
    void exec(const QString& sql);
    // The column V of every row the query returns, "~" for nothing.
    QStringList column(const QString& sql);
    // Runs the steps while the dialog is shown modally; the dialog's button ends it.
    void withDialog(DocumentDialog* dialog, const std::function<void()>& steps);
    // The client anew, with its settings file holding `ini`, connected to that port (the fixture's
    // server unless given).
    void startClient(const QByteArray& ini, std::uint16_t port = 0);

    std::unique_ptr<MelnorProgram> m_program;
    std::unique_ptr<OlderTarvik> m_older; // a Tarvik from before whole documents
};

// Runs before each data row as well, so a row starts with untouched stocks and documents. The
// fixture comes first: startClient() needs its folder and the server's port.
void TestDialogs::init()
{
    setUp(warehouseRows(), {.window = false});
    startClient({});
}

// The client goes first, while the servers it may be connected to still exist, then the older
// server, then the fixture with the database.
void TestDialogs::cleanup()
{
    m_program.reset();
    m_older.reset();
    tearDown();
}

// May be called again inside a test, after init() has already made a client. The forms are then
// new objects, so a pointer to a form taken before the call must not be used after it.
void TestDialogs::startClient(const QByteArray& ini, std::uint16_t port)
{
    // The old client is gone before its settings file is rewritten and before the new one sets up
    // the global forms.
    m_program.reset();
    const QString path = m_dir->filePath(QStringLiteral("melnor.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini);
    file.close();
    ClientSettings settings = ClientSettings::load(path);
    // Set after loading, so the port of the test's server wins over what the settings file says.
    settings.port = port ? port : m_server->port();
    m_program = std::make_unique<MelnorProgram>(settings);
    dmdDMClient->MySocketConnection.open(); // the lists open with the connection
}

// NULL becomes "~", which keeps it apart from a stored empty text and shows a waiting row's flag
// in a comparison.
QString TestDialogs::scalar(const QString& sql)
{
    const Variant v = m_db->scalar(sql);
    return v.isNull() ? QStringLiteral("~") : v.toText();
}

// Changes the database behind the client's back: its lists show the change only after they are
// fetched again, for which tests call RefreshAllDataSets() or start a new client.
void TestDialogs::exec(const QString& sql) { m_db->run(sql); }

// Reads in a transaction of its own on a separate attachment, so it sees what others have
// committed. The loop tests for the end before it reads, so a query without rows gives an empty
// list.
QStringList TestDialogs::column(const QString& sql)
{
    fb::Database db(m_db->params());
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    s.setSql(sql);
    QStringList out;
    for (s.execute(); !s.eof(); s.next()) {
        const Variant v = s.value(QStringLiteral("V"));
        out << (v.isNull() ? QStringLiteral("~") : v.toText());
    }
    return out;
}

void TestDialogs::withDialog(DocumentDialog* dialog, const std::function<void()>& steps)
{
    // gatherAndShow() returns only when the dialog has ended, so the steps are queued first and
    // run from the dialog's own event loop. That also keeps the captured references valid while
    // they run. A failed check inside the steps leaves the lambda, not the test function, which
    // goes on after withDialog().
    QTimer::singleShot(0, dialog, [&] {
        steps();
        if (dialog->isVisible()) // a step failed before the button: end the dialog, not the run
            dialog->reject();
    });
    dialog->gatherAndShow();
}

// The goods, then the sales filter are set in one dialog object, so the second part depends on
// what the first left chosen and typed. openFor() is not modal here: it returns and the test goes
// on with the window open.
void TestDialogs::filterDialogAppliesRefusesAndResets()
{
    // The value is typed before any criterion is chosen; then the criterion.
    Form2->openFor(FilterTarget::Goods);
    QCOMPARE(Form2->windowTitle(), QString::fromUtf8("Отбор товары"));
    QCOMPARE(Form2->RadioButton[1]->text(), QString::fromUtf8("Наименование"));
    Form2->Edit1->setText(QString::fromUtf8("Болт*"));
    Form2->RadioButton[1]->click();
    // The one value box moves beside the row of the chosen criterion.
    QCOMPARE(Form2->Edit1->y(), Form2->ComboBox[1]->y());
    Form2->BitBtn1->click();
    QVERIFY(!Form2->isVisible());
    QCOMPARE(dmdDMClient->cdsTovar.filter(), QString::fromUtf8("NAIMENOVANIE= 'Болт*'"));
    // The star makes the comparison one by prefix: goods 2 and 3 have names that start with it.
    QCOMPARE(dmdDMClient->cdsTovar.recordCount(), 2);

    // The same dialog for sales: the chosen row and value stay; a refused expression.
    Form2->openFor(FilterTarget::Sales);
    // Row 1 is still chosen but now stands for a customer's code, a number, so the text left in
    // the value box makes an expression that is refused.
    QCOMPARE(Form2->RadioButton[1]->text(), QString::fromUtf8("Код клиента"));
    Form2->BitBtn1->click(); // KODCLIENT=Болт*
    QCOMPARE(m_boxes.shown.size(), std::size_t{1});
    QVERIFY2(m_boxes.shown[0].text.startsWith(QStringLiteral("Filter expression:")), qPrintable(m_boxes.shown[0].text));
    QVERIFY(!dmdDMClient->cdsProdaji.active()); // the list stays closed
    QVERIFY(Form2->isVisible());                // and the dialog open
    // Correcting the criterion and the value in the open dialog is enough: the next press opens
    // the list that the refusal left closed.
    Form2->RadioButton[0]->click();
    Form2->Edit1->setText(QStringLiteral("2"));
    Form2->BitBtn1->click();
    QVERIFY(dmdDMClient->cdsProdaji.active());
    QCOMPARE(dmdDMClient->cdsProdaji.recordCount(), 1);

    // Reset: off, nothing fetched, the text kept, the first row current.
    frmStudentMainClient->Button3->click();
    QVERIFY(!dmdDMClient->cdsTovar.filtered());
    QCOMPARE(dmdDMClient->cdsTovar.recordCount(), 8);
    QCOMPARE(dmdDMClient->cdsTovar.filter(), QString::fromUtf8("NAIMENOVANIE= 'Болт*'"));
}

// Return and keypad Enter must apply the filter and Escape must drop it, wherever the focus is.
// Focus 4 is the operator box of the price row, ComboBox[3], as the test subtracts one.
void TestDialogs::filterDialogKeys_data()
{
    QTest::addColumn<int>("focus"); // 0: the value box; 1 to 5: that row's operator box
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("applied");
    QTest::newRow("Return in the value") << 0 << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter in the value") << 0 << int(Qt::Key_Enter) << true;
    QTest::newRow("Return in an operator box") << 4 << int(Qt::Key_Return) << true;
    QTest::newRow("Escape in the value") << 0 << int(Qt::Key_Escape) << false;
    QTest::newRow("Escape in an operator box") << 4 << int(Qt::Key_Escape) << false;
}

void TestDialogs::filterDialogKeys()
{
    QFETCH(int, focus);
    QFETCH(int, key);
    QFETCH(bool, applied);
    Form2->openFor(FilterTarget::Goods);
    // The keyboard focus set below needs a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    Form2->RadioButton[3]->click(); // price
    Form2->ComboBox[3]->setEditText(QStringLiteral(">"));
    Form2->Edit1->setText(QStringLiteral("1000"));
    QWidget* target = focus == 0 ? static_cast<QWidget*>(Form2->Edit1) : Form2->ComboBox[std::size_t(focus - 1)];
    target->setFocus();
    // Sent to whatever widget holds the focus, as a keyboard would, rather than to the one the
    // test asked to focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(!Form2->isVisible()); // "Выполнить" or Cancel: the dialog is closed either way
    QVERIFY(m_boxes.shown.empty());
    QCOMPARE(dmdDMClient->cdsTovar.filtered(), applied);
    // After Escape the expression is empty, though criterion, operator and value had been filled
    // in: typing alone sets no filter.
    QCOMPARE(dmdDMClient->cdsTovar.filter(), applied ? QStringLiteral("CENA>1000") : QString());
}

// An editable QComboBox by default adds the typed text to its list on Return. Here the lists must
// keep their two operators, both for a typed text that is already in the list and for one that is
// not.
void TestDialogs::returnInAnOperatorBoxAddsNothing()
{
    Form2->openFor(FilterTarget::Goods);
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    QComboBox* box = Form2->ComboBox[1]; // goods name: only the selected position counts
    QCOMPARE(box->currentIndex(), 0);
    box->setFocus();
    // With the old operator selected, the typed one replaces it instead of being joined to it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("<>"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("="));
    QCOMPARE(box->itemText(1), QStringLiteral("<>"));
    box = Form2->ComboBox[0];
    // Opened again because Return in the first box has applied the filter and closed the dialog.
    Form2->openFor(FilterTarget::Goods);
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral(">="));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(box->count(), 2); // typed, used as typed, never added
    QCOMPARE(box->currentIndex(), -1);
}

void TestDialogs::editorKeys()
{
    // Return in a box presses OK once: one row added.
    frmStudentMainClient->Button1->click();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->Edit2->setText(QStringLiteral("Шуруп"));
    Form1->Edit3->setText(QString::fromUtf8("шт"));
    Form1->Edit4->setText(QStringLiteral("3"));
    Form1->Edit5->setText(QStringLiteral("40"));
    Form1->Edit5->setFocus();
    QTest::keyClick(Form1->Edit5, Qt::Key_Return);
    QVERIFY(m_boxes.shown.empty());
    QVERIFY(!Form1->isVisible());
    // Price and stock pick out the new row, as no other goods have a price of 3 with a stock of
    // 40. A key handled both by the box and by the default button would make the count 2.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA WHERE CENA = 3 AND KOLICHESTVOOST = 40")),
             QStringLiteral("1"));

    // Escape closes it as its close box does: nothing sent, the texts kept.
    frmStudentMainClient->Button7->click();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->Edit4->setText(QStringLiteral("777"));
    Form1->Edit4->setFocus();
    QTest::keyClick(Form1->Edit4, Qt::Key_Escape);
    QVERIFY(!Form1->isVisible());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA WHERE CENA = 777")), QStringLiteral("0"));
    QCOMPARE(Form1->Edit4->text(), QStringLiteral("777"));
}

// One run through the editor's life, where later steps count on earlier ones: goods 10 is added,
// another row is changed, goods 10 is deleted again, and a refused delete ends the test since it
// leaves the list closed.
void TestDialogs::editorAddsChangesAndDeletes()
{
    frmStudentMainClient->Button1->click();
    QCOMPARE(Form1->windowTitle(), QString::fromUtf8("Новый товар"));
    Form1->Edit4->setText(QStringLiteral("-5"));
    Form1->Edit5->setText(QStringLiteral("-5"));
    Form1->BitBtn1->click(); // empty name and unit are sent as they are
    QVERIFY(m_boxes.shown.empty());
    // Joining with || gives NULL as soon as one part is NULL, which scalar() turns into "~".
    QCOMPARE(
        scalar(QStringLiteral("SELECT NAIMENOVANIE || '|' || EDIZM AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 10")),
        QStringLiteral("~")); // empty texts are stored as NULL by the server's fields
    // The numbers are checked in a query of their own, because the NULL texts would swallow them
    // in a joined one. Negative values are accepted as typed.
    QCOMPARE(
        scalar(QStringLiteral("SELECT CENA || '|' || KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 10")),
        QStringLiteral("-5|-5"));
    QVERIFY(!Form1->isVisible());
    // Rows count from 0: after the add, the list is back at its first row, goods 2, which the
    // change mode below then shows.
    QCOMPARE(dmdDMClient->cdsTovar.recNo(), 0);

    // Change mode, then another row made current before OK: that row is changed.
    frmStudentMainClient->Button7->click();
    QCOMPARE(Form1->windowTitle(), QString::fromUtf8("Изменить товар"));
    QCOMPARE(Form1->Edit2->text(), QString::fromUtf8("Болт М8х40 оцинкованный"));
    for (const QLineEdit* e : {Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5})
        QCOMPARE(e->cursorPosition(), 0); // shown from the start, however long
    // Record 2 is the third row, goods 4. The editor still shows the texts of goods 2, but OK
    // takes its code from the row current at that moment.
    dmdDMClient->cdsTovar.setRecNo(2);
    Form1->Edit2->setText(QString::fromUtf8("Гайка М8 латунная"));
    Form1->BitBtn1->click();
    QCOMPARE(scalar(QStringLiteral("SELECT NAIMENOVANIE AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 4")),
             QString::fromUtf8("Гайка М8 латунная"));
    QCOMPARE(scalar(QStringLiteral("SELECT NAIMENOVANIE AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 2")),
             QString::fromUtf8("Болт М8х40 оцинкованный"));
    QCOMPARE(Form1->Edit2->text(), QString::fromUtf8("Гайка М8 латунная")); // kept after a change

    // Delete the current row; then with an empty list the code sent is 0.
    dmdDMClient->cdsTovar.setRecNo(dmdDMClient->cdsTovar.recordCount() - 1);
    // The last row is goods 10 from the start of this test. No document names it, so the delete
    // goes through and eight rows are left.
    frmStudentMainClient->Button4->click();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA")), QStringLiteral("8"));
    // The list is closed, given a filter that matches nothing, and opened again, which leaves it
    // open without a current row.
    dmdDMClient->cdsTovar.close();
    dmdDMClient->cdsTovar.setFilter(QStringLiteral("KODNOMENLATURA<0"));
    dmdDMClient->cdsTovar.setFiltered(true);
    dmdDMClient->cdsTovar.open();
    frmStudentMainClient->Button4->click();
    QVERIFY(m_boxes.shown.empty());
    QVERIFY(dmdDMClient->cdsTovar.active());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA")), QStringLiteral("8"));

    // A failed delete (goods that documents name) leaves the list closed.
    dmdDMClient->cdsTovar.setFiltered(false);
    // The first row is goods 2, named by purchase 1 and sale 1, so the foreign key refuses the
    // delete.
    dmdDMClient->cdsTovar.first();
    frmStudentMainClient->Button4->click();
    QCOMPARE(m_boxes.shown.size(), std::size_t{1});
    QVERIFY(m_boxes.shown[0].text.contains(QStringLiteral("FOREIGN KEY")));
    QVERIFY2(m_boxes.shown[0].text.startsWith(
                 QString::fromUtf8("Товар нельзя удалить: он есть в документах закупок или продаж.\n")),
             qPrintable(m_boxes.shown[0].text)); // why, in the storekeeper's language, before the database's words
    QVERIFY(!dmdDMClient->cdsTovar.active());
}

// Both numbers are wrong at first. The editor checks the price before the stock and stops at the
// first fault, so the first press gives one message and the second, with the price put right,
// gives the one about the stock.
void TestDialogs::editorRefusesNumbersThatAreNone()
{
    frmStudentMainClient->Button1->click();
    Form1->Edit2->setText(QStringLiteral("X"));
    Form1->Edit4->setText(QStringLiteral("12,5"));
    Form1->Edit5->setText(QStringLiteral("много"));
    Form1->BitBtn1->click();
    QCOMPARE(m_boxes.texts(), QStringList{QStringLiteral("'12,5' is not a valid integer value")}); // the price first
    Form1->Edit4->setText(QStringLiteral("12"));
    Form1->BitBtn1->click();
    QCOMPARE(m_boxes.texts().last(), QString::fromUtf8("'много' is not a valid integer value"));
    QVERIFY(Form1->isVisible());
    // What was typed stays in the open window, so the storekeeper corrects it rather than starts
    // over.
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("X"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA")), QStringLiteral("8")); // nothing sent
}

// The two dialogs share the class DocumentDialog and differ in texts and columns, so a text set on
// the wrong one of them would show here.
void TestDialogs::twinsShowTheirOwnTexts_data()
{
    QTest::addColumn<bool>("shipping");
    QTest::addColumn<QStringList>("texts"); // the object, the window, the heading, the label, the button
    QTest::newRow("shipping") << true
                              << QStringList{QStringLiteral("Form3"), QString::fromUtf8("Выдача товара"),
                                             QString::fromUtf8("Выдача товара клиенту"),
                                             QString::fromUtf8("Документ продажи"),
                                             QString::fromUtf8("Выдать со склада")};
    QTest::newRow("receiving") << false
                               << QStringList{QStringLiteral("Form4"), QString::fromUtf8("Приходование товара"),
                                              QString::fromUtf8("Принять на склад"), QString::fromUtf8("Документ"),
                                              QString::fromUtf8("Приходовать")};
}

void TestDialogs::twinsShowTheirOwnTexts()
{
    QFETCH(bool, shipping);
    QFETCH(QStringList, texts);
    // The cast gives both branches one type: Form3 and Form4 have different classes and the
    // conditional operator needs a common one.
    DocumentDialog* dialog = shipping ? static_cast<DocumentDialog*>(Form3) : Form4;
    QCOMPARE((QStringList{dialog->objectName(), dialog->windowTitle(), dialog->Label1->text(), dialog->Label2->text(),
                          dialog->BitBtn1->text()}),
             texts);
    QStringList columns;
    for (const ui::GridColumn& c : dialog->DBGrid1->dataModel()->columns())
        columns << c.field;
    QCOMPARE(columns.first(), shipping ? QStringLiteral("Client") : QStringLiteral("Tovar"));
    QCOMPARE(columns.last(), shipping ? QStringLiteral("PRODAJINASKLADE") : QStringLiteral("ZAKUPKINASKLADE"));

    // The processed flag in view without scrolling, beside a vertical scroll bar too (a long list).
    QCOMPARE(dialog->size(), QSize(1000, 420));
    withDialog(dialog, [dialog] {
        ui::DataGrid* grid = dialog->DBGrid1;
        QVERIFY(grid->model()->rowCount() > 0);
        const int last = grid->model()->columnCount() - 1;
        // A visible scroll bar has already been taken off the viewport's width. When there is
        // none, its width is added to what must fit: columns ending at 940 px with a bar of 17
        // need a viewport of at least 957.
        const int bar = grid->verticalScrollBar()->isVisible()
                            ? 0
                            : grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
        QVERIFY2(grid->columnViewportPosition(last) + grid->columnWidth(last) + bar <= grid->viewport()->width(),
                 qPrintable(QString::number(grid->horizontalHeader()->length())));
        dialog->reject();
    });
}

void TestDialogs::shippingAWholeDocument()
{
    const QString before =
        scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 6"));
    withDialog(Form3, [&] {
        // Seven sales belong to four documents, and the box lists a document once.
        QCOMPARE(Form3->ComboBox1->count(), 4);
        QCOMPARE(Form3->ComboBox1->itemText(0), QString::fromUtf8("РН-0001")); // ordered by document
        Form3->ComboBox1->setEditText(QString::fromUtf8("РН-0003"));
        // Typing the number filters the grid at once, before the button is pressed: sales 4, 5 and
        // 6 are left.
        QCOMPARE(dmdDMClient->cdsProdaji.recordCount(), 3);
        Form3->BitBtn1->click();
    });
    QVERIFY(m_boxes.shown.empty());
    QCOMPARE(scalar(QStringLiteral(
                 "SELECT COUNT(*) AS V FROM PRODAJI WHERE DOCUMENTPRODAJI = 'РН-0003' AND PRODAJINASKLADE = 'f'")),
             QStringLiteral("3"));
    // Sale 4 is for 250 of goods 6, so the stock goes from 1500 to 1250.
    QCOMPARE(scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 6")),
             QString::number(before.toInt() - 250));
    QVERIFY(!dmdDMClient->cdsProdaji.filtered()); // closing switched the document filter off
    // Read after the dialog has closed: it is hidden, not destroyed, and keeps its last progress.
    QCOMPARE(Form3->lblProgress->text(), QString::fromUtf8("3 из 3"));
    QCOMPARE(dmdDMClient->cdsProdaji.indexFieldNames(), QStringLiteral("DOCUMENTPRODAJI")); // kept
}

void TestDialogs::aWhollyProcessedDocumentIsRefused()
{
    // Sets the flags without moving stock. The refresh that follows lets the client know of them,
    // so it can refuse the document from its own list.
    exec(QStringLiteral("UPDATE PRODAJI SET PRODAJINASKLADE = 'f' WHERE DOCUMENTPRODAJI = 'РН-0003';"));
    dmdDMClient->RefreshAllDataSets();
    // The sum over the whole table would show a move of any goods, whichever row it came from.
    const QString stock = scalar(QStringLiteral("SELECT SUM(KOLICHESTVOOST) AS V FROM NOMENKLATURA"));
    withDialog(Form3, [&] {
        Form3->ComboBox1->setEditText(QString::fromUtf8("РН-0003"));
        Form3->BitBtn1->click();
    });
    QCOMPARE(m_boxes.texts(), QStringList{QString::fromUtf8("Товары по документу уже отгружены")});
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(KOLICHESTVOOST) AS V FROM NOMENKLATURA")), stock);

    // A typed number that is no document: no rows, nothing processed, no message, both lists fetched anew.
    withDialog(Form3, [&] {
        Form3->ComboBox1->setEditText(QStringLiteral("нет такого"));
        QCOMPARE(dmdDMClient->cdsProdaji.recordCount(), 0);
        Form3->BitBtn1->click();
    });
    // The boxes are gathered through the whole test, so a size of one means the second dialog
    // added none to the message of the first.
    QCOMPARE(m_boxes.shown.size(), std::size_t{1});
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(KOLICHESTVOOST) AS V FROM NOMENKLATURA")), stock);
}

void TestDialogs::aPartlyProcessedDocumentIsFinished()
{
    // Sale 5 is 12 of goods 7. The flag is set without a stock move, so the stock of goods 7 must
    // be the same afterwards: a change would mean the row was shipped a second time.
    exec(QStringLiteral("UPDATE PRODAJI SET PRODAJINASKLADE = 'f' WHERE KODPRODAJI = 5;")); // a row of РН-0003
    dmdDMClient->RefreshAllDataSets();
    const QString goods7 =
        scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 7"));
    const QString goods6 =
        scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 6"));
    withDialog(Form3, [&] {
        Form3->ComboBox1->setEditText(QString::fromUtf8("РН-0003"));
        Form3->BitBtn1->click();
    });
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    QCOMPARE(Form3->lblProgress->text(), QString::fromUtf8("2 из 2")); // the processed row is not counted
    QCOMPARE(scalar(QStringLiteral(
                 "SELECT COUNT(*) AS V FROM PRODAJI WHERE DOCUMENTPRODAJI = 'РН-0003' AND PRODAJINASKLADE = 'f'")),
             QStringLiteral("3"));
    QCOMPARE(scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 7")), goods7);
    // A waiting row of the same document, sale 4, is shipped as usual: 250 off the stock of goods
    // 6.
    QCOMPARE(scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 6")),
             QString::number(goods6.toInt() - 250));
}

void TestDialogs::aDocumentStoppedAtARefusedRowIsFinishedByPressingAgain_data()
{
    QTest::addColumn<bool>("wholeDocument");
    QTest::newRow("one call per row") << false;
    QTest::newRow("one call for the document") << true;
}

// Another storekeeper ships a row after this client fetched the list. Row by row, the server refuses
// that row, the lists are fetched anew, and pressing again ships what is left; the whole document in
// one call skips it and ships the rest at once.
void TestDialogs::aDocumentStoppedAtARefusedRowIsFinishedByPressingAgain()
{
    QFETCH(bool, wholeDocument);
    // init() has already made a client with default settings, which uses one call for the
    // document; calls row by row need a new client with the setting off.
    if (!wholeDocument)
        startClient("[Documents]\nWholeDocument=false\n");
    const QString goods8 =
        scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 8"));
    // No refresh follows, on purpose: the client still takes sale 5 for waiting and counts three
    // rows to ship.
    exec(QStringLiteral("UPDATE PRODAJI SET PRODAJINASKLADE = 'f' WHERE KODPRODAJI = 5;")); // the client does not know
    withDialog(Form3, [&] {
        Form3->ComboBox1->setEditText(QString::fromUtf8("РН-0003"));
        Form3->BitBtn1->click();
    });
    if (wholeDocument) {
        QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
        QCOMPARE(Form3->lblProgress->text(), QString::fromUtf8("3 из 3")); // the rows the dialog counted
    } else {
        // Sale 4 has gone through, sale 5 is refused, and the run stops there, so sale 6 still has
        // its NULL flag, shown as "~".
        QCOMPARE(m_boxes.texts(), QStringList{QString::fromUtf8("Строка продажи 5 уже отгружена")});
        QCOMPARE(scalar(QStringLiteral("SELECT PRODAJINASKLADE AS V FROM PRODAJI WHERE KODPRODAJI = 6")),
                 QStringLiteral("~"));

        withDialog(Form3, [&] {
            Form3->ComboBox1->setEditText(QString::fromUtf8("РН-0003"));
            // The lists were fetched anew after the refusal, so the client now sees sales 4 and 5
            // as processed and has sale 6 left.
            QCOMPARE(countProcessed(dmdDMClient->cdsProdaji, QStringLiteral("PRODAJINASKLADE"), QStringLiteral("f"))
                         .processed,
                     2);
            Form3->BitBtn1->click();
        });
        // Still the message from the first press: the second one ships sale 6 without a complaint.
        QCOMPARE(m_boxes.shown.size(), std::size_t{1});
        QCOMPARE(Form3->lblProgress->text(), QString::fromUtf8("1 из 1"));
    }
    QCOMPARE(scalar(QStringLiteral(
                 "SELECT COUNT(*) AS V FROM PRODAJI WHERE DOCUMENTPRODAJI = 'РН-0003' AND PRODAJINASKLADE = 'f'")),
             QStringLiteral("3"));
    // Sale 6 takes 30 of goods 8, from 110 to 80, exactly once in either mode.
    QCOMPARE(scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 8")),
             QString::number(goods8.toInt() - 30));
    QCOMPARE(scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 7")),
             QStringLiteral("64")); // the row shipped behind the client's back moved no stock here
}

// A row gives the way the client is set up, what is typed, and the result in stocks, rows and
// transactions. One transaction for several rows means one call for the document; as many
// transactions as rows means a call per row.
void TestDialogs::oneCallOrOnePerRow_data()
{
    QTest::addColumn<bool>("shipping");
    QTest::addColumn<QByteArray>("ini");   // the client's settings file
    QTest::addColumn<bool>("older");       // a server without the whole-document members
    QTest::addColumn<QString>("prepare");  // run on the database first
    QTest::addColumn<QString>("document"); // typed in the box; empty: none chosen
    QTest::addColumn<int>("editedColumn"); // a cell of the first row edited in the grid; -1: none
    QTest::addColumn<QString>("stocks");   // goods 3, 6, 7, 8 after the button
    QTest::addColumn<int>("rows");         // the rows processed
    QTest::addColumn<int>("transactions"); // the transactions their moves were journaled in
    const QByteArray perRow = "[Documents]\nWholeDocument=false\n";
    const QString sales = QString::fromUtf8("РН-0003"), purchases = QString::fromUtf8("ПН-0002");
    // Shipping takes 250, 12 and 30 from goods 6, 7 and 8, so 1500, 64 and 110 become 1250, 52 and
    // 80. Receiving adds 40 and 60 to goods 7 and 8, giving 104 and 170. Goods 3 is in neither
    // document and keeps 800.
    const QString shipped = QStringLiteral("3:800,6:1250,7:52,8:80"),
                  received = QStringLiteral("3:800,6:1500,7:104,8:170");
    // Sale 7 takes another 24 of goods 3, from 800 to 776.
    const QString allShipped = QStringLiteral("3:776,6:1250,7:52,8:80"); // РН-0004 too
    QTest::newRow("shipping, one call") << true << QByteArray() << false << QString() << sales << -1 << shipped << 3
                                        << 1;
    QTest::newRow("receiving, one call") << false << QByteArray("[Documents]\nWholeDocument=True\n") << false
                                         << QString() << purchases << -1 << received << 2 << 1;
    QTest::newRow("shipping, WholeDocument=false")
        << true << perRow << false << QString() << sales << -1 << shipped << 3 << 3;
    QTest::newRow("receiving, WholeDocument=false")
        << false << perRow << false << QString() << purchases << -1 << received << 2 << 2;
    QTest::newRow("shipping, a server without the member")
        << true << QByteArray() << true << QString() << sales << -1 << shipped << 3 << 3;
    QTest::newRow("receiving, a server without the member")
        << false << QByteArray() << true << QString() << purchases << -1 << received << 2 << 2;
    // The grid shows all seven sales, of which four wait, in two documents. No single document
    // stands for them, so they go row by row.
    QTest::newRow("no document chosen: every row shown")
        << true << QByteArray() << false << QString() << QString() << -1 << allShipped << 4 << 4;
    QTest::newRow("a prefix with '*': several documents")
        << true << QByteArray() << false << QString() << QString::fromUtf8("РН-000*") << -1 << allShipped << 4 << 4;
    // Makes a document whose number itself ends in a star. Typed in the box it reads like a
    // prefix, yet the rows found belong to that one document, so one call is still right.
    const QString starred =
        QStringLiteral("UPDATE PRODAJI SET DOCUMENTPRODAJI = 'РН-7*' WHERE KODPRODAJI IN (4, 5, 6);");
    QTest::newRow("a number ending in '*', alone")
        << true << QByteArray() << false << starred << QString::fromUtf8("РН-7*") << -1 << shipped << 3 << 1;
    // With sale 7 renamed to the number without the star, the typed text finds two documents. One
    // call would ship just the starred one, so the four rows go one by one.
    QTest::newRow("a number ending in '*' that is also a prefix")
        << true << QByteArray() << false
        << starred + QStringLiteral(" UPDATE PRODAJI SET DOCUMENTPRODAJI = 'РН-7' WHERE KODPRODAJI = 7;")
        << QString::fromUtf8("РН-7*") << -1 << allShipped << 4 << 4;
    // A pending edit forces calls row by row, since the grid may differ from what is stored; two
    // rows make two transactions.
    QTest::newRow("receiving, an edit pending (the sum)")
        << false << QByteArray() << false << QString() << purchases << 4 << received << 2 << 2;
}

// One call for the whole document when that is what the rows shown mean and the server has it; one
// call per row otherwise. The stock and the flags are right either way; the journal tells the calls
// apart, a transaction for each.
void TestDialogs::oneCallOrOnePerRow()
{
    QFETCH(bool, shipping);
    QFETCH(QByteArray, ini);
    QFETCH(bool, older);
    QFETCH(QString, prepare);
    QFETCH(QString, document);
    QFETCH(int, editedColumn);
    QFETCH(QString, stocks);
    QFETCH(int, rows);
    QFETCH(int, transactions);
    // Done before the client is made anew, so the lists it opens already hold the prepared
    // documents.
    if (!prepare.isEmpty())
        exec(prepare);
    // A second server on the same database, without the two members for whole documents. It must
    // exist before startClient(), which needs its port, and the client has to fall back to calls
    // per row by itself.
    if (older)
        m_older = std::make_unique<OlderTarvik>(
            m_db->params(), QStringList{QStringLiteral("OtdatDokument"), QStringLiteral("PrinyatDokument")});
    startClient(ini, older ? m_older->port() : 0);
    // Taken after startClient(), which replaces the forms.
    DocumentDialog* dialog = shipping ? static_cast<DocumentDialog*>(Form3) : Form4;
    withDialog(dialog, [&] {
        if (!document.isEmpty())
            dialog->ComboBox1->setEditText(document);
        if (editedColumn >= 0) {
            QAbstractItemModel* model = dialog->DBGrid1->model();
            // Writes the cell's own value back: the numbers stay the same, but the list now has a
            // change pending, which is what the row is about.
            QVERIFY(model->setData(model->index(0, editedColumn), model->index(0, editedColumn).data(), Qt::EditRole));
        }
        dialog->BitBtn1->click();
    });
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    // Both places are %1, so one arg() fills them: "3 из 3" for three rows.
    QCOMPARE(dialog->lblProgress->text(), QString::fromUtf8("%1 из %1").arg(rows));
    QCOMPARE(column(QStringLiteral("SELECT KODNOMENLATURA || ':' || KOLICHESTVOOST AS V FROM NOMENKLATURA "
                                   "WHERE KODNOMENLATURA IN (3, 6, 7, 8) ORDER BY KODNOMENLATURA"))
                 .join(u','),
             stocks);
    const QString moves = shipping ? QStringLiteral("CAUSE = 'SHIP'") : QStringLiteral("CAUSE = 'RECEIVE'");
    // Gives moves and distinct transactions as one text: three rows shipped in one call are "3:1",
    // row by row "3:3".
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) || ':' || COUNT(DISTINCT TRANSACTIONID) AS V FROM STOCKJOURNAL "
                                   "WHERE ") +
                    moves),
             QStringLiteral("%1:%2").arg(rows).arg(transactions));
    // Three sales were shipped and four purchases received in the rows the database began with.
    QCOMPARE(scalar(shipping ? QStringLiteral("SELECT COUNT(*) AS V FROM PRODAJI WHERE PRODAJINASKLADE = 'f'")
                             : QStringLiteral("SELECT COUNT(*) AS V FROM ZAKUPKI WHERE ZAKUPKINASKLADE = 't'")),
             QString::number(rows + (shipping ? 3 : 4))); // and those processed before
    // Both lists fetched anew.
    clientdata::ClientDataSet& goods = dmdDMClient->cdsTovar;
    QStringList shown;
    // Compares the client's own goods list, picked and joined in the same form, with the stocks
    // read from the database: a list left stale after the button would differ.
    for (goods.first(); !goods.eof(); goods.next())
        if (QList<int>{3, 6, 7, 8}.contains(goods.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger()))
            shown << goods.fieldByName(QStringLiteral("KODNOMENLATURA")).asString() + u':' +
                         goods.fieldByName(QStringLiteral("KOLICHESTVOOST")).asString();
    QCOMPARE(shown.join(u','), stocks);
    QCOMPARE(countProcessed(shipping ? dmdDMClient->cdsProdaji : dmdDMClient->cdsZakupki,
                            shipping ? QStringLiteral("PRODAJINASKLADE") : QStringLiteral("ZAKUPKINASKLADE"),
                            shipping ? QStringLiteral("f") : QStringLiteral("t"))
                 .processed,
             rows + (shipping ? 3 : 4));
}

// The row call sends the quantity shown in the grid, not the stored one. The same test covers a
// document number with a quote in it.
void TestDialogs::receivingUsesAnEditedCell()
{
    // The doubled quote is SQL's way to write one inside a text: the number stored is ПН-'7.
    exec(QStringLiteral("UPDATE ZAKUPKI SET DOCUMENTZAKUPKI = 'ПН-''7' WHERE KODZAKUPKI = 7;"));
    dmdDMClient->RefreshAllDataSets();
    const QString before =
        scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 6"));
    withDialog(Form4, [&] {
        QVERIFY(Form4->ComboBox1->findText(QString::fromUtf8("ПН-'7")) >= 0);
        Form4->ComboBox1->setEditText(QString::fromUtf8("ПН-'7")); // a quote in the number
        // One row found means that the quote reached the filter expression properly escaped and
        // did not end the text early.
        QCOMPARE(dmdDMClient->cdsZakupki.recordCount(), 1);
        QAbstractItemModel* model = Form4->DBGrid1->model();
        QVERIFY(model->setData(model->index(0, 3), QStringLiteral("7"), Qt::EditRole)); // the quantity cell
        // The list refuses to be fetched anew while an edit is pending, so the edit is not lost
        // unnoticed. The button must still get through, and must finish with a fresh list.
        QVERIFY_THROWS_EXCEPTION(core::Error, dmdDMClient->cdsZakupki.refresh());
        Form4->BitBtn1->click();
    });
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    // 7 are added to 1500, giving 1507; the stored quantity would have given 1525.
    QCOMPARE(scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 6")),
             QString::number(before.toInt() + 7)); // the edited quantity, not the stored 25
    QCOMPARE(scalar(QStringLiteral("SELECT ZAKUPKINASKLADE AS V FROM ZAKUPKI WHERE KODZAKUPKI = 7")),
             QStringLiteral("t"));
    QCOMPARE(dmdDMClient->cdsZakupki.changeCount(), 0); // fetched anew
}

// Titles must fit in all columns, but cell texts are checked for dates alone; long names may be
// cut.
void TestDialogs::gridsShowTitlesAndDatesWhole()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // a date text of its own length
    // Fetched again so that the grids set their date columns for the locale just chosen.
    dmdDMClient->RefreshAllDataSets();
    const std::vector<ui::DataGrid*> grids{frmStudentMainClient->DBGrid1, frmStudentMainClient->DBGrid2,
                                           frmStudentMainClient->DBGrid3, Form3->DBGrid1, Form4->DBGrid1};
    // The second round repeats the checks on empty lists, where there are no cells to measure and
    // the titles alone must keep their room.
    for (const bool empty : {false, true}) {
        if (empty) { // no rows, no selection: the titles keep their type and their room
            for (clientdata::ClientDataSet* ds :
                 {&dmdDMClient->cdsTovar, &dmdDMClient->cdsProdaji, &dmdDMClient->cdsZakupki}) {
                ds->close();
                // The three lists share this field, and no goods have the code -1, so one
                // expression empties them all.
                ds->setFilter(QStringLiteral("KODNOMENLATURA=-1"));
                ds->setFiltered(true);
                ds->open();
            }
        }
        for (ui::DataGrid* grid : grids) {
            QHeaderView* header = grid->horizontalHeader();
            QVERIFY(header->font().bold());
            const QFontMetrics titles(header->font());
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
                // The 8 px are room for the space a header or cell leaves beside its text: a title
                // of 72 px needs a column of at least 80.
                QVERIFY2(titles.horizontalAdvance(title) + 8 <= grid->columnWidth(c),
                         qPrintable(grid->objectName() + u' ' + title));
                for (int r = 0; r < grid->model()->rowCount(); ++r) {
                    const QString text = grid->model()->index(r, c).data().toString();
                    // fieldOf() leads from the grid's column to the field in the data set, as a
                    // grid may show the fields in another order or leave some out.
                    if (grid->dataModel()->dataSet()->fields()[std::size_t(grid->dataModel()->fieldOf(c))].kind ==
                        wire::FieldKind::Date)
                        QVERIFY2(grid->fontMetrics().horizontalAdvance(text) + 8 <= grid->columnWidth(c),
                                 qPrintable(grid->objectName() + u' ' + title + u' ' + text));
                }
            }
        }
    }
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// Windows whose texts change are measured in each state: the filter for its three lists, the goods
// editor for adding and for changing.
void TestDialogs::fixedTextsShowWhole_data()
{
    QTest::addColumn<Showing>("showing");
    // The windows are made anew for each desktop font; a row names them as it shows them.
    const auto one = [](const std::function<QWidget*()>& window) {
        // The window is asked for when the test runs. A pointer taken while the rows are made
        // would point to a form that startClient() has replaced since.
        return Showing([window](const auto& measure) { measure(window()); });
    };
    QTest::newRow("filter") << Showing([](const auto& measure) {
        for (const FilterTarget target : {FilterTarget::Goods, FilterTarget::Sales, FilterTarget::Purchases}) {
            Form2->openFor(target);
            measure(Form2);
        }
    });
    QTest::newRow("goods editor") << Showing([](const auto& measure) {
        frmStudentMainClient->Button1->click();
        measure(Form1);
        frmStudentMainClient->Button7->click();
        measure(Form1);
    });
    QTest::newRow("start") << one([]() -> QWidget* { return frmStartFormClient; });
    QTest::newRow("login") << one([]() -> QWidget* { return frmEnterClient; });
    QTest::newRow("lock") << one([]() -> QWidget* { return frmUnlockClient; });
    QTest::newRow("shipping") << one([]() -> QWidget* { return Form3; });
    QTest::newRow("receiving") << one([]() -> QWidget* { return Form4; });
    QTest::newRow("main") << one([]() -> QWidget* { return frmStudentMainClient; });
    QTest::newRow("server") << Showing([](const auto& measure) {
        // The server's window is made here for the measurement and goes away with it, independent
        // of the client.
        tarvik::TfrmMainServer server;
        measure(&server);
    });
}

// Every fixed-size text of the windows shows whole in the fonts the windows are given, under Qt's own
// desktop font and under a larger one, as a desktop may have (12 pt).
void TestDialogs::fixedTextsShowWhole()
{
    QFETCH(Showing, showing);
    const QFont desktop = QApplication::font();
    // A failed check returns from the function at once; the guard puts the process-wide font back
    // on that way out too, so that later tests do not run in the larger font.
    const auto restore = qScopeGuard([&desktop] { QApplication::setFont(desktop); });
    for (const qreal points : {desktop.pointSizeF(), 12.0}) {
        QFont font = desktop;
        font.setPointSizeF(points);
        // Set before startClient(), because the forms take their fonts and sizes when they are
        // made.
        QApplication::setFont(font);
        startClient({}); // the windows made in that font
        QStringList cut;
        showing([&cut](QWidget* window) {
            // Shown and waited for, so that sizes are final when the texts are measured.
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            // findChildren() goes down through child windows as well; comparing window() keeps
            // those out, as they have their own data rows.
            for (const QWidget* w : window->findChildren<QWidget*>())
                if (w->window() == window) // not those of its own dialogs
                    if (const QString c = cutText(w); !c.isEmpty())
                        cut << window->objectName() + u' ' + c;
            window->hide();
        });
        // The texts cut in the window's several states are gathered first, so one failure names
        // them together with the font size.
        QVERIFY2(cut.isEmpty(), qPrintable(QString::number(points) + QStringLiteral(" pt: ") + cut.join(u';')));
    }
}

// Makes a full QApplication, which widgets need, unlike the main function of a test without
// windows.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
