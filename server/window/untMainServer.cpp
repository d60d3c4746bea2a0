/*
 * Displays what a ServerCore reports and holds no session logic itself. The core's signals set the
 * count, add log lines and ask for boxes; custom events that reach the window travel the other
 * way, into the core. Boxes pass through a BoxQueue, and showNextBox opens the next one when the
 * last has closed.
 */
#include "window/untMainServer.h"

#include "ui/MessageBoxes.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QStyle>

namespace tarvik {

TfrmMainServer::TfrmMainServer(QWidget* parent)
    : QWidget(parent)
    , GroupBox1(new QGroupBox(QStringLiteral("Clients"), this))
    , lblCount(new QLabel(QStringLiteral("0"), GroupBox1))
    , lbxClients(new QListWidget(this))
    , m_core(std::make_unique<ServerCore>())
{
    setObjectName(QStringLiteral("frmMainServer"));
    setWindowTitle(QStringLiteral("Server"));

    lbxClients->setObjectName(QStringLiteral("lbxClients"));
    // The bold font is settled before the width is worked out, because the session line must be
    // measured in the font it is drawn in.
    QFont logFont = lbxClients->font();
    logFont.setBold(true);
    lbxClients->setFont(logFont);
    // A session's line whole, its time included, beside a vertical scroll bar; the window widens with it.
    const int logWidth =
        std::max(332, QFontMetrics(logFont).horizontalAdvance(ServerCore::widestSessionLine()) +
                          2 * lbxClients->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12);
    // The 16 is a margin of 8 on each side: the narrowest log, 332, gives a window 348 wide.
    setFixedSize(logWidth + 16, 570);

    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, logWidth, 120);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    QFont countFont = lblCount->font();
    countFont.setPixelSize(64);
    countFont.setBold(true);
    lblCount->setFont(countFont);
    lblCount->setStyleSheet(QStringLiteral("color: red;"));
    lblCount->setGeometry(16, 24, 300, 84);

    lbxClients->setGeometry(8, 136, logWidth, 426);
    // A line wider still (a long zone name) scrolls, never elided; its tooltip shows it whole.
    lbxClients->setTextElideMode(Qt::ElideNone);
    lbxClients->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lbxClients->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    connect(m_core.get(), &ServerCore::countChanged, lblCount,
            [this](int count) { lblCount->setText(QString::number(count)); });
    connect(m_core.get(), &ServerCore::logLine, this, &TfrmMainServer::addLogLine);
    connect(m_core.get(), &ServerCore::boxRequested, this, [this](ServerCore::Box box, const QString& text) {
        showBox(box == ServerCore::Box::Failure ? ui::MessageBoxes::Icon::Stop : ui::MessageBoxes::Icon::None, text);
    });
    FormCreate();
}

TfrmMainServer::~TfrmMainServer()
{
    m_core.reset(); // no event reaches the window from now on
    // Boxes still open go now, while this window is whole: closing them runs their handlers.
    for (QDialog* box : findChildren<QDialog*>())
        delete box;
}

void TfrmMainServer::FormCreate() { move(680, 0); }

void TfrmMainServer::addLogLine(const QString& text)
{
    auto* line = new QListWidgetItem(text, lbxClients);
    line->setToolTip(line->text());
    lbxClients->scrollToItem(line);
}

void TfrmMainServer::customEvent(QEvent* event)
{
    // sendEvent delivers before it returns and leaves the event's ownership alone. Posting it
    // instead would hand it to Qt a second time, and it would be deleted twice.
    if (event->type() >= QEvent::User)
        QCoreApplication::sendEvent(m_core.get(), event);
    else
        QWidget::customEvent(event);
}

void TfrmMainServer::showBox(ui::MessageBoxes::Icon icon, const QString& text)
{
    m_boxes.push(icon, text);
    showNextBox();
}

void TfrmMainServer::showNextBox()
{
    if (m_boxShown || m_boxes.empty())
        return;
    // Set before the box opens, so that messages arriving meanwhile wait in the queue.
    m_boxShown = true;
    const BoxQueue::Box box = m_boxes.take();
    ui::messageBoxes().open(this, box.icon, windowTitle(), box.text, [this] {
        // Cleared before the queued call runs, or showNextBox would return at once and the queue
        // would stall. Queuing lets this handler finish first, and Qt drops the call if the window
        // is destroyed before then.
        m_boxShown = false;
        QMetaObject::invokeMethod(this, &TfrmMainServer::showNextBox, Qt::QueuedConnection);
    });
}

} // namespace tarvik
