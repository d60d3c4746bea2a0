/*
 * Routes file and print dialogs through one replaceable object: systemDialogs() returns the
 * installed instance, or the real one when none is installed. The answering variant shows nothing
 * and replies from its fields.
 */
#include "SystemDialogs.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace melnor {

namespace {

class RealSystemDialogs final : public SystemDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& title, const QString& suggested,
                         const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    }
    bool choosePrinter(QWidget* parent, QPrinter& printer) override
    {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }
};

RealSystemDialogs realDialogs;
// Not owned, so whoever installs an object must keep it alive until it is replaced or nullptr is
// installed.
SystemDialogs* installed = nullptr;

} // namespace

SystemDialogs& systemDialogs() { return installed ? *installed : realDialogs; }
void installSystemDialogs(SystemDialogs* dialogs) { installed = dialogs; }

QString AnsweringSystemDialogs::saveFileName(QWidget*, const QString& title, const QString& suggested, const QString&)
{
    asked << title;
    suggestions << suggested;
    return fileName;
}

bool AnsweringSystemDialogs::choosePrinter(QWidget*, QPrinter& printer)
{
    // Recorded before the answer is looked at, so a cancelled print counts as asked too.
    asked << QStringLiteral("print");
    if (printToFile.isEmpty())
        return false;
    // Set explicitly, so the output is PDF even if the file name lacks that suffix.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printToFile);
    return true;
}

} // namespace melnor
