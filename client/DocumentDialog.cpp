/*
 * Runs a modal dialog in which a document is chosen, processed on the application server and
 * printed; a DocumentTwin supplies the captions, field names and server operations. bind() must
 * come before gatherAndShow(), as the data set pointer is used there and in the handlers without a
 * test. Choosing a document filters the bound data set, and processing walks the rows that the
 * filter leaves. Afterwards the lists are fetched again, and done() lifts the filter as the dialog
 * closes.
 */
#include "DocumentDialog.h"

#include "DocumentPrint.h"
#include "StorekeeperLogic.h"
#include "SystemDialogs.h"
#include "automation/Status.h"
#include "ui/ErrorHandler.h"
#include "ui/MessageBoxes.h"
#include "untDMClient.h"
#include "untGlobClient.h"

#include <QPrinter>
#include <QStyle>

namespace melnor {

// Members are initialised in the order the class declares them, so m_twin, which moves from twin,
// has to stay declared after the widgets that read their texts from twin.
DocumentDialog::DocumentDialog(DocumentTwin twin, QWidget* parent)
    : QDialog(parent)
    , Label1(new QLabel(twin.title, this))
    , Panel1(new QWidget(this))
    , Label2(new QLabel(twin.documentLabel, Panel1))
    , ComboBox1(new QComboBox(Panel1))
    , BitBtn1(new QPushButton(twin.buttonCaption, Panel1))
    , DBGrid1(new ui::DataGrid(Panel1))
    , lblProgress(new QLabel(Panel1))
    , btnPrint(new QPushButton(QString::fromUtf8("Печать…"), Panel1))
    , m_twin(std::move(twin))
{
    setWindowTitle(m_twin.caption);
    setModal(true);
    resize(1000, 420);
    QFont title;
    title.setPixelSize(20);
    title.setBold(true);
    Label1->setFont(title);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 4, 1000, 30);
    Panel1->setGeometry(0, 40, 1000, 380);
    Label2->setGeometry(12, 10, 180, 26);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setGeometry(196, 10, 240, 26);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setGeometry(452, 6, 200, 34);
    BitBtn1->setDefault(true);
    lblProgress->setGeometry(668, 10, 180, 26);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    btnPrint->setGeometry(864, 6, 124, 34);
    // Buttons in a dialog are auto-default unless told otherwise: with the focus on btnPrint,
    // Enter would print instead of pressing BitBtn1.
    btnPrint->setAutoDefault(false);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(0, 48, 1000, 330);
    DBGrid1->setColumns(m_twin.columns);
    DBGrid1->setReadOnly(!m_twin.editableGrid);
    connect(ComboBox1, &QComboBox::editTextChanged, this,
            [this](const QString& text) { ui::handle(this, [&] { ComboBox1Change(text); }); });
    // An OK-kind button: the dialog ends after its handler, whatever the handler did.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        ui::handle(this, [this] { BitBtn1Click(); });
        accept();
    });
    ui::connectHandler(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
}

// Only the address of dataSet is kept, so the caller must keep it alive for as long as the dialog
// is used.
void DocumentDialog::bind(clientdata::ClientDataSet& dataSet, clientdata::DataSource& source)
{
    m_dataSet = &dataSet;
    DBGrid1->setDataSource(&source);
}

void DocumentDialog::gatherAndShow()
{
    if (m_twin.orderByDocument)
        m_dataSet->setIndexFieldNames(m_twin.documentField);
    const QStringList documents = gatherDocuments(*m_dataSet, m_twin.documentField);
    {
        // Unblocked, these changes would emit editTextChanged and ComboBox1Change() would filter
        // the data set before the user had picked anything.
        const QSignalBlocker quiet(ComboBox1); // filling the box is no choice of a document
        ComboBox1->clear();
        ComboBox1->clearEditText();
        ComboBox1->addItems(documents);
        // Adding items to an empty box selects the first one; -1 undoes that, so the dialog opens
        // with no document chosen.
        ComboBox1->setCurrentIndex(-1);
    }
    lblProgress->clear();
    exec();
}

void DocumentDialog::ComboBox1Change(const QString& text)
{
    m_dataSet->setFiltered(false);
    // The signal comes with each edit of the text, so typing 12 filters first on 1 and then on 12.
    // The filter is switched off while its text changes.
    m_dataSet->setFilter(m_twin.documentField + u'=' + quoted(text));
    m_dataSet->setFiltered(true);
}

void DocumentDialog::BitBtn1Click()
{
    clientdata::ClientDataSet& ds = *m_dataSet;
    const ProcessedCount count = countProcessed(ds, m_twin.flagField, m_twin.processed);
    // The rows > 0 test keeps an empty list, where both counts are 0, from being reported as
    // already processed.
    if (count.rows > 0 && count.processed == count.rows) {
        ui::messageBoxes().show(this, ui::MessageBoxes::Icon::None, windowTitle(), m_twin.alreadyMessage);
        return;
    }
    // Only the rows not processed yet: a document that stopped half way is finished by pressing again.
    const int all = count.rows - count.processed;
    const QString document = ComboBox1->currentText();
    try {
        // The conditions run left to right: the single call is tried only if the setting allows it
        // and wholeDocumentShown() agrees. When processDocument() returns false the rows are sent
        // one by one; when it throws, no row is sent.
        if (!m_wholeDocument || !wholeDocumentShown(ds, m_twin.documentField, document) ||
            !processDocument(document, all))
            processRows(all);
    } catch (...) {
        // The lists show what the server now holds, so that pressing again sends only what is left.
        try {
            reopenLists();
        } catch (const std::exception&) {
            // The connection is gone: the call's own error says so.
        }
        // The inner handler has ended by now, so this rethrows the processing error and not one
        // from reopenLists().
        throw;
    }
    reopenLists();
}

DocumentSheet DocumentDialog::sheetOfChosenDocument() const
{
    const QString document = ComboBox1->currentText();
    if (document.isEmpty())
        throw core::Error(QString::fromUtf8("Выберите документ для печати"));
    const DocumentFields fields{m_twin.documentField, m_twin.keyField, m_twin.flagField, m_twin.processed};
    std::map<std::int32_t, RowMove> moves;
    remote::SocketConnection& connection = dmdDMClient->MySocketConnection;
    // A server that does not offer this provider is no error: moves stays empty and the sheet is
    // built without them.
    if (connection.providerNames().contains(QStringLiteral("fibDSPJournal"), Qt::CaseInsensitive))
        moves = journalMoves(connection, documentGoods(*m_dataSet, fields, document), m_twin.keyField);
    return documentSheet(*m_dataSet, fields, m_twin.paper, document, dmdDMClient->cdsTovar, moves, CurrentUser.ID,
                         QDateTime::currentDateTime());
}

void DocumentDialog::btnPrintClick()
{
    // Built before the printer is chosen, so a missing choice of document throws before the print
    // dialog appears.
    const DocumentSheet sheet = sheetOfChosenDocument();
    QPrinter printer(QPrinter::HighResolution);
    // The name a PDF file is offered under: no dots, which would be taken for its extension, and no
    // slashes, which would name folders.
    QString name = m_twin.paper.heading + u' ' + ComboBox1->currentText();
    // A document numbered 12.05/3 gives a name ending in 12-05-3.
    for (const QChar c : {u'.', u'/', u'\\'})
        name.replace(c, u'-');
    printer.setDocName(name);
    printer.setPageLayout(sheetPageLayout());
    if (systemDialogs().choosePrinter(this, printer))
        printSheet(printer, sheet, this);
}

bool DocumentDialog::processDocument(const QString& document, int all)
{
    std::vector<core::Variant> args{core::Variant(document).setByRef()};
    try {
        dmdDMClient->MySocketConnection.appServer().call(m_twin.documentOperation, args);
    } catch (const automation::ComError& e) {
        // Only this status means that the server does not know the operation, so nothing was
        // processed and sending the rows singly cannot repeat work. Any other error is passed on,
        // since the operation exists and failed.
        if (e.status() == automation::DISP_E_UNKNOWNNAME)
            return false; // a server from before whole documents
        throw;
    }
    // One call covers the document, so the progress jumps straight to its end, for example 3 из 3.
    showProgress(all, all);
    return true;
}

void DocumentDialog::processRows(int all)
{
    clientdata::ClientDataSet& ds = *m_dataSet;
    remote::AppServer server = dmdDMClient->MySocketConnection.appServer();
    int done = 0;
    // Looked up once; it reads the value of whichever row the cursor is on.
    const clientdata::ClientField flag = ds.fieldByName(m_twin.flagField);
    for (ds.first(); !ds.eof(); ds.next()) {
        // With 5 rows of which 2 are processed, all is 3 and the progress counts from 1 to 3, as
        // skipped rows do not raise done.
        if (rowProcessed(flag, m_twin.processed))
            continue;
        const std::int32_t key = ds.fieldByName(m_twin.keyField).asInteger();
        const std::int32_t goods = ds.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger();
        const std::int32_t quantity = ds.fieldByName(QStringLiteral("KOLICHESTVO")).asInteger();
        std::vector<core::Variant> args{core::Variant(key).setByRef(), core::Variant(goods).setByRef(),
                                        core::Variant(quantity).setByRef()};
        // An exception here leaves the loop with the earlier rows already sent. BitBtn1Click()
        // then fetches the lists again, and the flag test above skips those rows on the next
        // press.
        server.call(m_twin.operation, args);
        showProgress(++done, all);
    }
}

void DocumentDialog::showProgress(int done, int all)
{
    lblProgress->setText(QString::fromUtf8("%1 из %2").arg(done).arg(all));
    lblProgress->repaint(); // shown between calls; no events are run meanwhile
}

void DocumentDialog::reopenLists()
{
    // Closing and opening makes the data set fetch its rows again, which is how the flags set by
    // the server get here; processRows() does not change the local rows.
    m_dataSet->close();
    m_dataSet->open();
    dmdDMClient->cdsTovar.close();
    dmdDMClient->cdsTovar.open();
}

void DocumentDialog::done(int result)
{
    // Accepting, rejecting and closing the dialog all pass through done(). The data set belongs to
    // the caller, so a filter left on would go on hiding rows after the dialog is gone. The null
    // test covers a dialog that was never bound.
    if (m_dataSet)
        ui::handle(this, [this] { m_dataSet->setFiltered(false); });
    QDialog::done(result);
}

std::vector<ui::GridColumn> DocumentDialog::columns(std::initializer_list<ColumnText> list)
{
    std::vector<ui::GridColumn> out;
    // Field names are read as Latin-1 and so should be plain ASCII, while titles are read as UTF-8
    // and may be Cyrillic.
    for (const auto& [field, title, width] : list)
        out.push_back({QLatin1String(field), QString::fromUtf8(title), width});
    return out;
}

} // namespace melnor
