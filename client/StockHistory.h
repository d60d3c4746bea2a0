#pragma once

// What the history window shows of a goods row's stock journal, without windows: the causes and the
// document rows in the storekeeper's words, and the stock over time. Reads a journal dataset (the data
// module's cdsJournal, its fields and lookups) on the UI thread.

#include "clientdata/ClientDataSet.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace melnor {

// The cause of a move in Russian; `namesRow`: the move names a purchase or sales row. A cause this
// client does not know is shown as it is.
QString causeText(const QString& cause, bool namesRow);

// The cells of the journal's row `row` (among those shown) that are made of several fields.
QString journalCause(const clientdata::ClientDataSet& journal, int row);
QString journalChange(const clientdata::ClientDataSet& journal, int row);   // with its sign: "+25", "-250"
QString journalDocument(const clientdata::ClientDataSet& journal, int row); // "ПН-0003, строка закупки 7"

// The stock after every move, oldest first, as steps: each move's time (milliseconds since the epoch)
// at the stock before it, then at the stock after it; the first move is one point. The journal shows
// the moves newest first, as its provider gives them. A move without a time or a stock is left out.
QList<QPointF> stockSteps(const clientdata::ClientDataSet& journal);

} // namespace melnor
