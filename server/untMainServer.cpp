#include "untMainServer.h"

#include "ServerEvents.h"
#include "notice/NoticeLine.h"
#include "ui/MessageBoxes.h"
#include "untDRMServer.h"

#include <QDialog>
#include <QFont>

namespace {
// How long the window waits for a client's listener to take a connection.
constexpr int noticeConnectTimeoutMs = 3000;
} // namespace

TfrmMainServer::TfrmMainServer(QWidget* parent)
    : QWidget(parent)
    , GroupBox1(new QGroupBox(QStringLiteral("Clients"), this))
    , lblCount(new QLabel(QStringLiteral("0"), GroupBox1))
    , lbxClients(new QListWidget(this))
{
    setObjectName(QStringLiteral("frmMainServer"));
    setWindowTitle(QStringLiteral("Server"));
    setFixedSize(348, 570);

    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 332, 120);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    QFont countFont = lblCount->font();
    countFont.setPixelSize(64);
    countFont.setBold(true);
    lblCount->setFont(countFont);
    lblCount->setStyleSheet(QStringLiteral("color: red;"));
    lblCount->setGeometry(16, 24, 300, 84);

    lbxClients->setObjectName(QStringLiteral("lbxClients"));
    QFont logFont = lbxClients->font();
    logFont.setBold(true);
    lbxClients->setFont(logFont);
    lbxClients->setGeometry(8, 136, 332, 426);
    // A line wider than the box scrolls, never elided; its tooltip shows it whole.
    lbxClients->setTextElideMode(Qt::ElideNone);
    lbxClients->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lbxClients->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    FormCreate();
    ServerEvents::setMainWindow(this);
}

TfrmMainServer::~TfrmMainServer()
{
    ServerEvents::setMainWindow(nullptr);
    // Boxes still open go now, while this window is whole: closing them runs their handlers, and lets
    // a session that waits for its error box go on.
    for (QDialog* box : findChildren<QDialog*>())
        delete box;
}

void TfrmMainServer::FormCreate() { move(680, 0); }

void TfrmMainServer::UpdateCount(int delta)
{
    FCount += delta;
    lblCount->setText(QString::number(FCount));
    if (FCount == 0 && delta < 0 && m_endWithLastSession)
        emit lastSessionReleased();
}

void TfrmMainServer::addLogLine(const QString& address, const QString& separator, const QString& time)
{
    auto* line = new QListWidgetItem(address + separator + time, lbxClients);
    line->setToolTip(line->text());
    lbxClients->scrollToItem(line);
}

void TfrmMainServer::customEvent(QEvent* event)
{
    using namespace ServerEvents;
    switch (static_cast<int>(event->type())) {
    case WM_SESSION_TIMEIN: {
        const auto* e = static_cast<TextsEvent*>(event);
        addLogLine(e->first, QStringLiteral(" - TimeIN: "), e->second);
        break;
    }
    case WM_SESSION_TIMEOUT: {
        const auto* e = static_cast<TextsEvent*>(event);
        addLogLine(e->first, QStringLiteral(" - TimeOUT: "), e->second);
        break;
    }
    case WM_SEND_PORT: {
        const auto* e = static_cast<TextsEvent*>(event);
        runNetworkWork([this, address = e->first, port = e->second] { sendPort(address, port); });
        break;
    }
    case WM_BROADCAST_CHANGE: {
        const void* sender = static_cast<BroadcastEvent*>(event)->sender;
        runNetworkWork([this, sender] { broadcastChange(sender); });
        break;
    }
    case ShowReceiving:
        m_receiving.enqueue(static_cast<TextsEvent*>(event)->first);
        showNextReceiving();
        break;
    case CreationFailed: {
        auto* e = static_cast<CreationFailedEvent*>(event);
        // The session thread waits until the box lets go of its token.
        ui::messageBoxes().open(this, ui::MessageBoxes::Icon::Stop, windowTitle(), e->message,
                                [waiting = std::move(e->waiting)]() mutable { waiting.reset(); });
        break;
    }
    default:
        QWidget::customEvent(event);
    }
}

// One receiving message at a time, never modal: a document of a thousand rows queues its messages
// instead of stacking boxes or nesting event loops.
void TfrmMainServer::showNextReceiving()
{
    if (m_receivingShown || m_receiving.isEmpty())
        return;
    m_receivingShown = true;
    ui::messageBoxes().open(this, ui::MessageBoxes::Icon::None, windowTitle(), m_receiving.dequeue(), [this] {
        m_receivingShown = false;
        QMetaObject::invokeMethod(this, &TfrmMainServer::showNextReceiving, Qt::QueuedConnection);
    });
}

void TfrmMainServer::runNetworkWork(std::function<void()> work)
{
    m_networkWork.enqueue(std::move(work));
    if (m_networkBusy)
        return; // the work under way runs this after itself
    m_networkBusy = true;
    while (!m_networkWork.isEmpty())
        m_networkWork.dequeue()();
    m_networkBusy = false;
}

void TfrmMainServer::sendPort(const QString& address, const QString& port)
{
    if (!notice::sendLine(address, notice::firstListenPort, notice::portAssignmentLine(port), noticeConnectTimeoutMs))
        ui::messageBoxes().show(this, ui::MessageBoxes::Icon::None, windowTitle(),
                                QStringLiteral("нет связи - передача порта!!"));
}

void TfrmMainServer::broadcastChange(const void* sender)
{
    // Held through every attempt and box; the locker lets go however this ends.
    const std::lock_guard lock(SessionList().lock);
    const QList<TTestServer*>& sessions = SessionList().items;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const TTestServer* session = sessions.at(i);
        if (session == sender)
            continue;
        if (session->FAddress.isEmpty()) {
            ui::messageBoxes().show(this, ui::MessageBoxes::Icon::None, windowTitle(), QStringLiteral("нет адреса!!"));
            continue;
        }
        const auto port = static_cast<std::uint16_t>(session->FPort.toUInt());
        const QByteArray line = notice::changeNoticeLine();
        if (!notice::sendLine(session->FAddress, port, line, noticeConnectTimeoutMs) &&
            !notice::sendLine(session->FAddress, port, line, noticeConnectTimeoutMs))
            ui::messageBoxes().show(this, ui::MessageBoxes::Icon::None, windowTitle(),
                                    QStringLiteral("нет связи при передачи сигнала на порт ") + session->FPort);
    }
}
