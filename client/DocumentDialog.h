#pragma once

// The base of the shipping and receiving dialogs (untVudacha, untPrihodovanie), twins that differ only
// in what their DocumentTwin says: choose a document, which narrows the list to its rows; refuse a
// document whose rows are all processed; otherwise process the rows not processed yet, with one call
// for the whole document where that does exactly what the calls per row would (wholeDocumentShown) and
// the server has the member, else one call per row, showing the progress; then fetch both lists anew
// (also when a call fails, so that pressing again finishes the document). Modal; the dialog closes
// after its button in every case, and closing switches the list's filter off. The print button prints
// the chosen document (DocumentSheet) and leaves the dialog open. UI thread only.

#include "DocumentSheet.h"
#include "ui/DataGrid.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace melnor {

// What one twin says; given with designated initializers, so that no text lands in another's place.
struct DocumentTwin {
    QString caption;       // the window's title
    QString title;         // the heading above the panel
    QString documentLabel; // beside the box of documents
    QString buttonCaption;
    QString documentField;     // the document number, which the box lists and the filter compares
    QString keyField;          // the row's key, the operation's first argument
    QString flagField;         // the processed flag of a row
    QString processed;         // the flag's value for a processed row
    QString alreadyMessage;    // the box for a document whose rows are all processed
    QString operation;         // the remote member called per row
    QString documentOperation; // the remote member called once for a whole document
    std::vector<ui::GridColumn> columns;
    DocumentPaper paper; // what its printed sheet says
    bool editableGrid = false;
    bool orderByDocument = false;
};

class DocumentDialog : public QDialog {
    Q_OBJECT

public:
    DocumentDialog(DocumentTwin twin, QWidget* parent = nullptr);
    void bind(clientdata::ClientDataSet& dataSet, clientdata::DataSource& source);

    QLabel* Label1;
    QWidget* Panel1;
    QLabel* Label2;
    QComboBox* ComboBox1;
    QPushButton* BitBtn1;
    ui::DataGrid* DBGrid1;
    QLabel* lblProgress; // rows done of all, while the calls run
    QPushButton* btnPrint;

    // The main window's button: gather the documents and show this dialog modally.
    void gatherAndShow();
    // [Documents] WholeDocument; on unless the settings turn it off.
    void setWholeDocument(bool whole) { m_wholeDocument = whole; }
    void ComboBox1Change(const QString& text);
    void BitBtn1Click();
    // The chosen document's sheet to the printer the system's print dialog chooses (or a PDF file).
    void btnPrintClick();
    // The chosen document's sheet, with its rows' moves from the stock journal when the server keeps one.
    DocumentSheet sheetOfChosenDocument() const;

protected:
    void done(int result) override; // FormClose
    // Grid columns from (field, title in UTF-8, width) triples.
    using ColumnText = std::tuple<const char*, const char*, int>;
    static std::vector<ui::GridColumn> columns(std::initializer_list<ColumnText> list);

private:
    // One call for the document; false when the server has no such member.
    bool processDocument(const QString& document, int all);
    void processRows(int all);
    void showProgress(int done, int all);
    void reopenLists();

    DocumentTwin m_twin;
    clientdata::ClientDataSet* m_dataSet = nullptr;
    bool m_wholeDocument = true;
};

} // namespace melnor
