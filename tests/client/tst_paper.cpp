/*
 * Prints documents and exports lists through the client's own windows, then reads the files back
 * and compares them with the expected texts or with the grid. init() brings up the fixture, then
 * the client program on top of it, and cleanup() takes them down in the reverse order. A test
 * first sets the answers of the system dialogs in m_dialogs, then clicks or triggers, then looks
 * at m_boxes for message boxes and at the written file. Printing goes through withDocument(),
 * which works the dialog from a timer while gatherAndShow() blocks. PDF files are read with
 * command-line tools.
 */
#include "CsvReader.h"
#include "MelnorProgram.h"
#include "SystemDialogs.h"
#include "TarvikFixture.h"
#include "WarehouseRows.h"
#include "untDMClient.h"
#include "untGlobClient.h"
#include "untPrihodovanie.h"
#include "untStudentMainClient.h"
#include "untVudacha.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using melnor::CurrentUser;
using melnor::dmdDMClient;
using melnor::DocumentDialog;
using melnor::Form3;
using melnor::Form4;
using melnor::frmStudentMainClient;
using melnor::MelnorProgram;

// What goes on paper and into spreadsheets: a shipping or receiving document printed to PDF and read
// back with pdftotext, each list of the storekeeper window exported to CSV and read back, and the
// errors of both, through the real windows, client and server.
class TestPaper : public QObject, TarvikFixture {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once, but init() and cleanup() around each row that a _data()
    // slot supplies, so init() has to put back whatever a row may have changed.
    void initTestCase();
    void init();
    void cleanup();
    void aPrintedDocumentShowsEveryValue_data();
    void aPrintedDocumentShowsEveryValue();
    void aLongDocumentTurnsItsPagesAndWrapsLongNames();
    void aDocumentEnteredAsShippedHasNoTimeOfShipping();
    void printErrors_data();
    void printErrors();
    void eachListIsExportedAsItIsShown_data();
    void eachListIsExportedAsItIsShown();
    void exportErrors_data();
    void exportErrors();

private:
    // Runs the steps while the dialog is shown, with its document chosen; then closes it.
    void withDocument(DocumentDialog* dialog, const QString& document, const std::function<void()>& steps);
    // The text of the whole PDF. Pages end in a form feed, on which the long-document test splits.
    QString pdfText(const QString& pdf);
    // The first page as a picture under artifacts/, kept for a person to look at.
    static void keepFirstPage(const QString& pdf, const QString& name);

    // Held by pointer so that init() can build it once the server has a port, and cleanup() can
    // destroy it before the fixture is torn down.
    std::unique_ptr<MelnorProgram> m_program;
    // Answers in place of the print and file dialogs: printToFile and fileName are the answers, an
    // empty one meaning cancel, while asked and suggestions record what the program requested. Its
    // address is installed in init(), so it must stay in place until cleanup() uninstalls it.
    melnor::AnsweringSystemDialogs m_dialogs;
};

namespace {

// A goods name with a comma and an apostrophe, which both the paper and the CSV file must keep.
const char* const apostropheName = "Автомат защитный 16 А, серия д'Арк";

// Looks the program up on the PATH. qFatal ends the whole run, not just the current test, since no
// PDF could be checked without the tool.
QString tool(const char* name)
{
    const QString path = QStandardPaths::findExecutable(QLatin1String(name));
    if (path.isEmpty())
        qFatal("%s is missing (Debian's poppler-utils, which the set-up scripts install)", name);
    return path;
}

// Runs a command to its end and returns its standard output, decoded as UTF-8. QProcess buffers
// both output channels, so they can still be read after the process has ended.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // waitForFinished() is also false when the program did not start or is still running after 60
    // seconds. The exit status is tested before the exit code, which means nothing after a crash.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Set before init() builds the client, so that text formatted with the default locale does not
// depend on the settings of the machine.
void TestPaper::initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

void TestPaper::init()
{
    // Comes first because the steps below need m_db, m_dir and m_server.
    setUp(warehouseRows(), {.window = false});
    // The doubled apostrophe keeps the name inside its SQL literal: д'Арк is sent as д''Арк and
    // stored with a single one. This runs before the client loads its data, so the lookups carry
    // the new name.
    m_db->run(QString::fromUtf8("UPDATE NOMENKLATURA SET NAIMENOVANIE = '%1' WHERE KODNOMENLATURA = 7;")
                  .arg(QString::fromUtf8(apostropheName).replace(u'\'', QStringLiteral("''"))));
    melnor::ClientSettings settings = melnor::ClientSettings::load(m_dir->filePath(QStringLiteral("melnor.ini")));
    // The port the running server has, whatever the ini file says.
    settings.port = m_server->port();
    m_program = std::make_unique<MelnorProgram>(settings);
    // The connection has to be open before the data sets can be refreshed through it, and
    // dmdDMClient is used only after the program has been built.
    dmdDMClient->MySocketConnection.open();
    dmdDMClient->RefreshAllDataSets(); // as the storekeeper window does when it shows: every lookup filled
    // Set directly, in place of a login; the printed page must show this name after "Напечатал:".
    CurrentUser.ID = QStringLiteral("kladovshik");
    melnor::installSystemDialogs(&m_dialogs);
}

void TestPaper::cleanup()
{
    // Uninstalled before the object is cleared and the program destroyed, so nothing turns to it
    // while the client closes.
    melnor::installSystemDialogs(nullptr);
    // A fresh object also empties asked and suggestions, which the tests compare with what one row
    // alone produced.
    m_dialogs = {};
    m_program.reset();
    tearDown();
}

void TestPaper::withDocument(DocumentDialog* dialog, const QString& document, const std::function<void()>& steps)
{
    // The zero timer is queued before gatherAndShow() and fires from the event loop that runs
    // while the dialog is open. The lambda may hold the parameters by reference because
    // gatherAndShow() does not return until reject() has closed the dialog.
    QTimer::singleShot(0, dialog, [&] {
        // Typed as text rather than picked from the list, so that printErrors() can also try an
        // empty number or one the list does not have.
        dialog->ComboBox1->setEditText(document);
        steps();
        dialog->reject();
    });
    dialog->gatherAndShow();
}

QString TestPaper::pdfText(const QString& pdf)
{
    // Reading order, one text line a line: every cell of the table shows as it was painted.
    return run(tool("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

void TestPaper::keepFirstPage(const QString& pdf, const QString& name)
{
    const QString artifacts = QStringLiteral(TEST_ARTIFACTS);
    if (!QDir().mkpath(artifacts))
        qFatal("cannot make %s", qPrintable(artifacts));
    // Page 1 at 100 dots per inch. With -singlefile the tool adds no page number to the name, and
    // it appends .png itself, so callers pass the name without an extension.
    run(tool("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"),
                           QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                           QStringLiteral("-singlefile"), pdf, QDir(artifacts).filePath(name)});
}

void TestPaper::aPrintedDocumentShowsEveryValue_data()
{
    QTest::addColumn<bool>("shipping");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("texts"); // each on the page as it stands, before the document is processed
    QTest::addColumn<QString>("processed"); // what the page says once it is
    // The goods name is filled in for %1 before the split, so it must not contain the separator |.
    // The amounts are quantity times price: 250 × 98 = 24500, 12 × 280 = 3360 and 30 × 210 = 6300,
    // together 34160.
    QTest::newRow("sales") << true << QString::fromUtf8("РН-0003")
                           << QString::fromUtf8(
                                  "Расходная накладная № РН-0003 от 03.12.2026|Получатель: ООО «ЭлектроМонтаж»|"
                                  "Кабель ВВГнг 3х2,5|м|250|98|24500|%1|шт|12|280|3360|"
                                  "Розетка двойная с заземлением|30|210|6300|Итого: 34160|Всего наименований: 3|"
                                  "Не отгружен со склада|Напечатал: kladovshik|Отпустил|Получил")
                                  .arg(QString::fromUtf8(apostropheName))
                                  .split(u'|')
                           << QString::fromUtf8("Отгружен со склада: ");
    // Here 40 × 224 = 8960 and 60 × 168 = 10080, together 19040. The row keeps the order of the
    // sales row at its end: state of the document, who printed it, two signatures.
    QTest::newRow("purchases") << false << QString::fromUtf8("ПН-0002")
                               << QString::fromUtf8("Приходная накладная № ПН-0002 от 08.12.2026|"
                                                    "Поставщик: ООО «ЭлектроСнаб»|%1|шт|40|224|8960|"
                                                    "Розетка двойная с заземлением|60|168|10080|Итого: 19040|"
                                                    "Не принят на склад|Напечатал: kladovshik|Сдал|Принял")
                                      .arg(QString::fromUtf8(apostropheName))
                                      .split(u'|')
                               << QString::fromUtf8("Принят на склад: ");
}

void TestPaper::aPrintedDocumentShowsEveryValue()
{
    QFETCH(bool, shipping);
    QFETCH(QString, document);
    QFETCH(QStringList, texts);
    QFETCH(QString, processed);
    // The cast gives both branches of the conditional the common base type; Form4 then converts by
    // itself.
    DocumentDialog* dialog = shipping ? static_cast<DocumentDialog*>(Form3) : Form4;
    const QString pdf = m_dir->filePath(QStringLiteral("document.pdf"));
    m_dialogs.printToFile = pdf;
    withDocument(dialog, document, [&] { dialog->btnPrint->click(); });
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    // Exactly one print dialog was opened, and no file dialog.
    QCOMPARE(m_dialogs.asked, QStringList{QStringLiteral("print")});
    const QString page = pdfText(pdf);
    // pdfinfo names the paper size in brackets when it recognises it.
    QVERIFY(run(tool("pdfinfo"), {pdf}).contains(QStringLiteral("(A4)")));
    // A text is found only if it stands unbroken on one line of the page, so the names in these
    // rows must be short enough not to wrap.
    for (const QString& text : texts)
        QVERIFY2(page.contains(text), qPrintable(text + QStringLiteral(" is not on the page:\n") + page));

    // Processed, then printed again: when and from which workstation, as the stock journal has it.
    QTimer::singleShot(0, dialog, [&] {
        dialog->ComboBox1->setEditText(document);
        // Nothing here calls reject(): the button has to close the dialog itself, or
        // gatherAndShow() would not return.
        dialog->BitBtn1->click();
    });
    dialog->gatherAndShow();
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    // Prints over the same PDF, so its first text had to be read before this point.
    withDocument(dialog, document, [&] { dialog->btnPrint->click(); });
    const QString after = pdfText(pdf);
    QVERIFY2(after.contains(processed + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))),
             qPrintable(after));
    QVERIFY2(after.contains(QString::fromUtf8("рабочее место 127.0.0.1")), qPrintable(after));
    // Counted from the end: the state of the document stands before the printed-by line and the
    // two signatures in both data rows. A text added after it would shift the index.
    QVERIFY(!after.contains(texts[texts.size() - 4])); // no longer "not processed"

    keepFirstPage(pdf, shipping ? QStringLiteral("sales-document") : QStringLiteral("purchase-document"));
}

void TestPaper::aLongDocumentTurnsItsPagesAndWrapsLongNames()
{
    // A goods name of the longest kind, and 70 rows: more than a page holds.
    const QString longName = QString::fromUtf8("Кабель силовой медный гибкий в двойной изоляции, не распространяющий "
                                               "горение, для прокладки в помещениях и на открытом воздухе, 5х16 мм²");
    QVERIFY(longName.size() <= 150);
    QString sql =
        QString::fromUtf8("UPDATE NOMENKLATURA SET NAIMENOVANIE = '%1' WHERE KODNOMENLATURA = 6;").arg(longName);
    // Goods codes run through 2 to 8 as row % 7 goes from 0 to 6, so code 6, with the long name,
    // comes up in ten of the 70 rows, first at row 4. Amounts are 10, 20 and so on up to 700.
    for (int row = 0; row < 70; ++row)
        sql += QString::fromUtf8("INSERT INTO PRODAJI VALUES (%1, %2, %3, 1, DATE '2026-12-20', %4, 'РН-0099', NULL);")
                   .arg(100 + row)
                   .arg(row + 1)
                   .arg((row + 1) * 10)
                   .arg(2 + row % 7);
    // The commit makes the rows visible to the server, which reads them in its own transaction.
    m_db->run(sql + QStringLiteral("COMMIT;"));
    // init() refreshed the data sets before these rows existed, so without this the dialog could
    // not find РН-0099.
    dmdDMClient->RefreshAllDataSets();
    const QString pdf = m_dir->filePath(QStringLiteral("long.pdf"));
    m_dialogs.printToFile = pdf;
    withDocument(Form3, QString::fromUtf8("РН-0099"), [&] { Form3->btnPrint->click(); });
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    const QString text = pdfText(pdf);
    // pdftotext puts a form feed after the last page too; skipping empty parts keeps that from
    // counting as a page.
    const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
    QVERIFY2(pages.size() >= 2, qPrintable(text));
    // The last page is left out because it may hold just the totals and signatures, with no rows
    // and so no head.
    for (const QString& page : pages.first(pages.size() - 1)) // the head on every page of rows
        QVERIFY2(page.contains(QString::fromUtf8("Количество")), qPrintable(page));
    // Every word of the long name on the page, and the total of every row.
    const QString words = text.simplified();
    // A wrapped name is spread over several lines with other cells in between, so its words are
    // looked up singly. They must still be whole: a break inside a word fails here.
    for (const QString& word : longName.split(u' '))
        QVERIFY2(words.contains(word), qPrintable(word));
    // The sum of 10 to 700 in steps of ten: 10 × 70 × 71 / 2 = 24850. It spans the pages, so a
    // total taken per page would not match.
    QVERIFY2(text.contains(QString::fromUtf8("Итого: %1").arg(10 * 70 * 71 / 2)), qPrintable(text));
    // Counts rows, not different goods, of which there are just seven.
    QVERIFY(text.contains(QString::fromUtf8("Всего наименований: 70")));
    keepFirstPage(pdf, QStringLiteral("long-document"));
}

// Its rows were entered shipped: the journal has them, but not when they left the warehouse.
void TestPaper::aDocumentEnteredAsShippedHasNoTimeOfShipping()
{
    const QString pdf = m_dir->filePath(QStringLiteral("entered.pdf"));
    m_dialogs.printToFile = pdf;
    withDocument(Form3, QString::fromUtf8("РН-0002"), [&] { Form3->btnPrint->click(); });
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    const QString text = pdfText(pdf);
    // The line break right after the words shows that no time follows. The capital letter matters:
    // "Не отгружен со склада" does not match.
    QVERIFY2(text.contains(QString::fromUtf8("Отгружен со склада\n")), qPrintable(text));
    QVERIFY2(!text.contains(QString::fromUtf8("Отгружен со склада:")), qPrintable(text));
}

void TestPaper::printErrors_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("file");    // in the test's folder; empty: the print dialog is cancelled
    QTest::addColumn<QString>("message"); // the box's text begins so; empty: no box
    QTest::newRow("no document chosen") << QString() << QStringLiteral("a.pdf")
                                        << QString::fromUtf8("Выберите документ для печати");
    QTest::newRow("no such document") << QString::fromUtf8("нет такого") << QStringLiteral("a.pdf")
                                      << QString::fromUtf8("Документ «нет такого» не найден в списке");
    // The document is a valid one, so the path alone causes the error. The expected text stops at
    // the opening quote, before the part that varies with the test's folder.
    QTest::newRow("a folder that is not there") << QString::fromUtf8("РН-0003") << QStringLiteral("none/a.pdf")
                                                << QString::fromUtf8("Не удалось записать файл «");
    QTest::newRow("the print dialog cancelled") << QString::fromUtf8("РН-0003") << QString() << QString();
}

void TestPaper::printErrors()
{
    QFETCH(QString, document);
    QFETCH(QString, file);
    QFETCH(QString, message);
    m_dialogs.printToFile = file.isEmpty() ? QString() : m_dir->filePath(file);
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files);
    withDocument(Form3, document, [&] {
        Form3->btnPrint->click();
        // A failed QVERIFY returns from this lambda only, so withDocument() still closes the
        // dialog and the test does not hang.
        QVERIFY(Form3->isVisible()); // printing leaves the dialog open
    });
    if (message.isEmpty()) {
        QVERIFY(m_boxes.shown.empty());
    } else {
        QCOMPARE(m_boxes.shown.size(), std::size_t{1});
        QVERIFY2(m_boxes.shown[0].text.startsWith(message), qPrintable(m_boxes.shown[0].text));
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), before); // nothing written, not even in part
    // The listing above covers files alone, so a folder made on the way to the file needs its own
    // check.
    QVERIFY(!QDir(m_dir->filePath(QStringLiteral("none"))).exists());
}

void TestPaper::eachListIsExportedAsItIsShown_data()
{
    QTest::addColumn<int>("list"); // 0 goods, 1 sales, 2 purchases
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("cells"); // some that must be there exactly
    // Filter, order and row count go together: the export must hold just the filtered rows, in the
    // sorted order, not the whole table.
    QTest::newRow("goods") << 0 << QStringLiteral("CENA > 100") << QStringLiteral("NAIMENOVANIE") << 3
                           << QStringList{QString::fromUtf8(apostropheName), QStringLiteral("280")};
    QTest::newRow("sales") << 1 << QStringLiteral("KODCLIENT = 3") << QStringLiteral("KOLICHESTVO") << 4
                           << QStringList{QString::fromUtf8("ООО «ЭлектроМонтаж»"), QStringLiteral("03.12.2026"),
                                          QStringLiteral("24500"), QString::fromUtf8("Кабель ВВГнг 3х2,5")};
    QTest::newRow("purchases") << 2 << QStringLiteral("KODPOSTAVSHIK = 2") << QStringLiteral("DOCUMENTZAKUPKI") << 3
                               << QStringList{QString::fromUtf8("ПН-0003"), QStringLiteral("10080"),
                                              QString::fromUtf8("ООО «ЭлектроСнаб»")};
}

void TestPaper::eachListIsExportedAsItIsShown()
{
    QFETCH(int, list);
    QFETCH(QString, filter);
    QFETCH(QString, order);
    QFETCH(int, rows);
    QFETCH(QStringList, cells);
    // Built inside the test because the data sets, grids and actions belong to the client that
    // init() has just made. The order of entries matches the list column of the data rows.
    const struct {
        clientdata::ClientDataSet& dataSet;
        ui::DataGrid* grid;
        QAction* action;
        const char* name;
    } lists[] = {
        {dmdDMClient->cdsTovar, frmStudentMainClient->DBGrid1, frmStudentMainClient->actExportGoods, "Товары"},
        {dmdDMClient->cdsProdaji, frmStudentMainClient->DBGrid2, frmStudentMainClient->actExportSales, "Продажи"},
        {dmdDMClient->cdsZakupki, frmStudentMainClient->DBGrid3, frmStudentMainClient->actExportPurchases, "Закупки"},
    };
    const auto& l = lists[list];
    l.dataSet.setIndexFieldNames(order);
    l.dataSet.setFilter(filter);
    l.dataSet.setFiltered(true);
    // Makes sure the filter has taken effect before the export, so that a wrong filter is not
    // mistaken for a wrong file.
    QCOMPARE(l.dataSet.recordCount(), rows);
    QVERIFY(l.grid->actions().contains(l.action));
    // The same shortcut is expected of all three actions, each attached to its own grid.
    QCOMPARE(l.action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));

    const QString path = m_dir->filePath(QStringLiteral("list.csv"));
    m_dialogs.fileName = path;
    l.action->trigger();
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    // The file dialog was opened once, with the list's own title as the suggested file name, for
    // example Товары.csv.
    QCOMPARE(m_dialogs.suggestions.size(), 1);
    QCOMPARE(QFileInfo(m_dialogs.suggestions[0]).fileName(), QString::fromUtf8(l.name) + QStringLiteral(".csv"));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The UTF-8 byte order mark, by which spreadsheets recognise the encoding; without it Cyrillic
    // text may open garbled.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const std::vector<QStringList> records = testing::readCsv(bytes);
    const QAbstractItemModel& model = *l.grid->model();
    // One more than the rows, for the line of column titles.
    QCOMPARE(int(records.size()), rows + 1);
    QStringList titles;
    for (int c = 0; c < model.columnCount(); ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(records[0], titles);
    QStringList all;
    for (int r = 0; r < rows; ++r) {
        QStringList shown;
        for (int c = 0; c < model.columnCount(); ++c)
            shown << model.index(r, c).data().toString();
        // Compared with the display text of the model, so dates and numbers must be written as the
        // grid shows them. Row r of the grid is record r + 1, after the titles.
        QCOMPARE(records[std::size_t(r) + 1], shown);
        all << shown;
    }
    // Grid and file could agree and both be wrong; these fixed values guard against that.
    for (const QString& cell : cells)
        QVERIFY2(all.contains(cell), qPrintable(cell));
}

void TestPaper::exportErrors_data()
{
    QTest::addColumn<QString>("file"); // in the test's folder; empty: the file dialog is cancelled
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder that is not there")
        << QStringLiteral("none/list.csv") << QString::fromUtf8("Не удалось записать файл «");
    QTest::newRow("a folder by that name")
        << QStringLiteral("folder") << QString::fromUtf8("Не удалось записать файл «");
    QTest::newRow("the file dialog cancelled") << QString() << QString();
}

void TestPaper::exportErrors()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    // Made before the listing is taken, so it counts as present beforehand.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    m_dialogs.fileName = file.isEmpty() ? QString() : m_dir->filePath(file);
    frmStudentMainClient->actExportGoods->trigger();
    if (message.isEmpty()) {
        QVERIFY(m_boxes.shown.empty());
    } else {
        QCOMPARE(m_boxes.shown.size(), std::size_t{1});
        QVERIFY2(m_boxes.shown[0].text.startsWith(message), qPrintable(m_boxes.shown[0].text));
    }
    // Folders are listed here as well, so this also proves that "none" was not created.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("folder"))).isDir());
    // The failed export has neither replaced the folder by a file nor left something inside it.
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("folder"))).isEmpty());
}

// Creates a QApplication, which the widgets need; the moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPaper)
#include "tst_paper.moc"
