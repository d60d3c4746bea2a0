#pragma once

// A grid's list saved as a CSV file: the rows and columns it shows (its filter and order, the lookup
// columns' texts, dates as shown), the titles first, UTF-8 with a byte-order mark. Written to a
// temporary file beside the chosen one and renamed over it only when whole, so that a failed or
// cancelled export leaves the file that was there. UI thread only.

#include <QString>

class QAbstractItemModel;
class QAction;
class QWidget;

namespace ui {
class DataGrid;
}

namespace melnor {

// Throws core::Error, in the storekeeper's words, when the file cannot be written. A progress box
// shows after a second's work; cancelling it leaves the file as it was and returns false.
bool exportCsv(QWidget* parent, const QAbstractItemModel& model, const QString& path);

// The grid's "save as CSV" command: in its context menu and on Ctrl+E while it has the focus. It asks
// for the file (offering `suggestedName`.csv in the user's documents folder) through the system dialogs' seam; errors
// are shown through the error handler. The action belongs to the grid.
QAction* addExportAction(ui::DataGrid* grid, const QString& suggestedName);

} // namespace melnor
