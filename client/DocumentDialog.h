#pragma once

// The shipping and receiving dialogs, twins that differ only in what the table of the twins says:
// choose a document, which narrows the list to its rows; refuse a document whose rows are all
// processed; otherwise make one call per row not processed yet, showing the progress, and fetch both
// lists anew (also when a call fails, so that pressing again finishes the document). Modal; the dialog
// closes after its button in every case, and closing switches the list's filter off. UI thread only.

#include "ui/DataGrid.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

struct DocumentTwin {
    QString caption, title, documentLabel, buttonCaption;
    QString documentField, keyField, flagField, processed, alreadyMessage, operation;
    std::vector<ui::GridColumn> columns;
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

    // The main window's button: gather the documents and show this dialog modally.
    void gatherAndShow();
    void ComboBox1Change(const QString& text);
    void BitBtn1Click();

protected:
    void done(int result) override; // FormClose

private:
    void reopenLists();

    DocumentTwin m_twin;
    clientdata::ClientDataSet* m_dataSet = nullptr;
};

class TForm3 : public DocumentDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
};

class TForm4 : public DocumentDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
};

extern TForm3* Form3;
extern TForm4* Form4;
