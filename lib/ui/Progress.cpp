#include "ui/Progress.h"

#include <QProgressDialog>

namespace ui {

Progress::Progress(QWidget* parent, const QString& label, int maximum)
    : m_dialog(std::make_unique<QProgressDialog>(label, QString::fromUtf8("Отмена"), 0, maximum, parent))
{
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(1000);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
}

Progress::~Progress() = default;

bool Progress::step(int done)
{
    // The box runs the event loop at each value it is given: every 256th is enough to move it.
    if (done % 256 == 0 || done == m_dialog->maximum())
        m_dialog->setValue(done);
    return !m_dialog->wasCanceled();
}

} // namespace ui
