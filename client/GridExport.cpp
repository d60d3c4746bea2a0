/*
 * Saves what a grid shows as a CSV file, from an action on the grid itself. addExportAction() sets
 * up the menu entry and its key; when triggered, it asks for a path and passes the grid's model to
 * exportCsv(). That writes through a SavedFile and commits only after the last row, so a cancelled
 * run leaves an earlier file in place.
 */
#include "GridExport.h"

#include "SavedFile.h"
#include "SystemDialogs.h"
#include "core/Csv.h"
#include "ui/DataGrid.h"
#include "ui/ErrorHandler.h"
#include "ui/Progress.h"

#include <QAction>
#include <QDir>
#include <QStandardPaths>

namespace melnor {

bool exportCsv(QWidget* parent, const QAbstractItemModel& model, const QString& path)
{
    SavedFile file(path);
    const int columnCount = model.columnCount();
    const int rows = model.rowCount();
    QStringList cells;
    cells.reserve(columnCount);
    for (int c = 0; c < columnCount; ++c)
        cells << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // The byte order mark has to be the first bytes of the file, so the first chunk starts with it
    // and the header; a list without rows still gives these two.
    QByteArray chunk = core::utf8ByteOrderMark;
    chunk += core::csvRecord(cells);
    ui::Progress progress(parent, QString::fromUtf8("Сохранение списка в файл…"), rows);
    for (int r = 0; r < rows; ++r) {
        cells.clear();
        for (int c = 0; c < columnCount; ++c)
            cells << core::spreadsheetText(model.data(model.index(r, c), Qt::DisplayRole).toString());
        chunk += core::csvRecord(cells);
        // Records gather until there are 65536 bytes, which spares a write per row and keeps a
        // long list out of memory.
        if (chunk.size() >= 1 << 16) {
            file.write(chunk);
            chunk.clear();
        }
        if (!progress.step(r + 1))
            return false; // the file that was there stays
    }
    // The rest that never reached the limit; for a short list this is the whole file.
    file.write(chunk);
    file.commit();
    return true;
}

QAction* addExportAction(ui::DataGrid* grid, const QString& suggestedName)
{
    auto* action = new QAction(QString::fromUtf8("Сохранить список в CSV…"), grid);
    action->setObjectName(QStringLiteral("actExportCsv"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Only while the grid has the focus: a hidden (locked) grid answers no key.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid->addAction(action);
    // With this policy a right click lists the grid's own actions, so addAction() above serves
    // both the menu and the key.
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    QWidget* window = grid->window();
    // The captured grid also owns the action, so the handler cannot be triggered after the grid is
    // gone. The model is looked up at each click, not kept from now.
    ui::connectHandler(action, &QAction::triggered, window, [grid, suggestedName] {
        const QString path =
            systemDialogs().saveFileName(grid->window(), QString::fromUtf8("Сохранить список"),
                                         QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                             .filePath(suggestedName + QStringLiteral(".csv")),
                                         QString::fromUtf8("Файлы CSV (*.csv)"));
        // An empty path means the dialog was cancelled.
        if (!path.isEmpty())
            exportCsv(grid->window(), *grid->model(), path);
    });
    return action;
}

} // namespace melnor
