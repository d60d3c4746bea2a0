#pragma once

// The seam through which the system's own dialogs are shown (choosing a file to save to, choosing a
// printer), so that tests can answer them as they answer message boxes. The installed instance is
// used on the UI thread only.

#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

namespace melnor {

class SystemDialogs {
public:
    virtual ~SystemDialogs() = default;
    // The path chosen to save to, or empty when the user cancelled. `suggested`: the name offered.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& suggested,
                                 const QString& filter) = 0;
    // The system's print dialog for `printer` (its printer, its pages, or a PDF file); false when the
    // user cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer) = 0;
};

// The dialogs in use: real ones unless a test installed others. install() takes no ownership; pass
// nullptr to return to the real ones.
SystemDialogs& systemDialogs();
void installSystemDialogs(SystemDialogs* dialogs);

// Answers every dialog at once as told, and records the titles asked.
class AnsweringSystemDialogs final : public SystemDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& title, const QString& suggested,
                         const QString& filter) override;
    // Sets the printer to write a PDF file to `printToFile`.
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;

    QString fileName;    // the answer of saveFileName; empty: cancelled
    QString printToFile; // the PDF file choosePrinter sets; empty: cancelled
    QStringList asked;   // the titles of the file dialogs, and "print" for each print dialog
    QStringList suggestions;
};

} // namespace melnor
