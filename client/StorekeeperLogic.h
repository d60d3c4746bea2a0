#pragma once

// The storekeeper dialogs' logic without windows: the filter dialog's expressions, the documents of a
// list, and the check before a document is processed. Pure, or reading a dataset on the UI thread.

#include "clientdata/ClientDataSet.h"

#include <QString>
#include <QStringList>
#include <array>

namespace melnor {

enum class FilterTarget { Goods, Sales, Purchases };

struct FilterChoice {
    int criterion = 0;                // 1 to 5; 0: none chosen
    std::array<QString, 5> operators; // the texts of ComboBox1 to ComboBox5
    std::array<int, 5> selected{};    // the selected entry of each, -1 for none
    QString value;                    // the text of Edit1
};

// The filter expression of a criterion for a target; empty with no criterion.
QString filterExpression(FilterTarget target, const FilterChoice& choice);
// A text inside single quotes, each quote in it doubled.
QString quoted(const QString& text);

// The distinct, non-empty document numbers of the rows the dataset shows, in order of first
// appearance; equal only when equal exactly, with case. A row without a number fails with the
// conversion error of Null into String.
QStringList gatherDocuments(clientdata::ClientDataSet& dataSet, const QString& field);

// Whether the row the dataset stands on has the flag set to the processed value ("f" or "t").
bool rowProcessed(const clientdata::ClientField& flag, const QString& processed);
// Whether a flag's value is the processed value.
bool flagProcessed(const core::Variant& flag, const QString& processed);

struct ProcessedCount {
    int rows = 0;      // the rows the dataset shows
    int processed = 0; // of them, those flagged as processed
};
// Visits every row the dataset shows.
ProcessedCount countProcessed(clientdata::ClientDataSet& dataSet, const QString& flagField, const QString& processed);

// Whether one call for the whole document does exactly what one call per row shown would: the dataset
// shows rows, each numbered `document` exactly (so not before a number is chosen, nor for a prefix that
// the filter's '*' matched), and holds no in-place edit (an edited quantity goes only with its row).
// Visits every row shown.
bool wholeDocumentShown(clientdata::ClientDataSet& dataSet, const QString& field, const QString& document);

} // namespace melnor
