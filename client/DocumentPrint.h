#pragma once

// A document's sheet on paper: its heading, the customer or supplier, a table of its rows (long
// goods names wrapped, never cut; the table's head again on every page), the total, when it was
// processed, who printed it, and lines to sign. UI thread only (it paints with Qt's fonts).

#include "DocumentSheet.h"

#include <QPageLayout>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace melnor {

// Each of these shows a progress box over `parent` after a second's work; cancelling it stops the
// work and prints or writes nothing.

// Paints on the device's pages (it must not be painted on yet); false when cancelled part way. Throws
// core::Error when the device refuses to be painted on (a printer that is not there, say).
bool paintSheet(QPagedPaintDevice& device, const DocumentSheet& sheet, QWidget* parent = nullptr);

// The page a sheet is laid out for unless the print dialog chose another: A4, upright, with room to
// file it on the left.
QPageLayout sheetPageLayout();

// To the printer chosen, on the pages chosen with it; a printer set to write a PDF file writes it as
// savePdf() does.
void printSheet(QPrinter& printer, const DocumentSheet& sheet, QWidget* parent = nullptr);

// A PDF file of the sheet, written beside `path` and renamed over it only when whole. Throws
// core::Error, in the storekeeper's words, when it cannot be written.
void savePdf(const QString& path, const DocumentSheet& sheet, QWidget* parent = nullptr,
             const QPageLayout& layout = sheetPageLayout());

} // namespace melnor
