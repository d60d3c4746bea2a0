#pragma once

// A progress box for long work on the UI thread, shown only once the work has taken about a second
// (a short export or print shows nothing), with a button that cancels. UI thread only.

#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

namespace ui {

class Progress {
public:
    Progress(QWidget* parent, const QString& label, int maximum);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of the maximum; false once the user has cancelled. Cheap enough to call for every row.
    bool step(int done);

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace ui
