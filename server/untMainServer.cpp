/*
 * Shows the client count and the session log, and turns the events posted to the window into log
 * lines, boxes and notices sent to clients. customEvent is the way in. A change goes out at once
 * through broadcastChange, or is gathered by gatherChange until the timer runs broadcastGathered;
 * both end in sendChangeNotices. Clients that can't be reached are reported through the box queue,
 * from which showNextBox opens one box at a time.
 */
#include "untMainServer.h"

#include "ServerEvents.h"
#include "notice/NoticeLine.h"
#include "ui/MessageBoxes.h"
#include "untDRMServer.h"

#include <QDialog>
#include <QFont>

namespace tarvik {

namespace {
// How long the window tries to reach a client's listener, resolving its name included.
constexpr int noticeConnectTimeoutMs = 3000;
// Changes that come this close after one another reach each client as one notice.
constexpr int changeGatherMs = 20;

// What a broadcast needs of a session, copied under the list's lock.
struct Recipient {
    QString address;
    QString port;
};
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

    // Single shot, since gatherChange starts it afresh for the first change of each gathering.
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(changeGatherMs);
    connect(&m_changeTimer, &QTimer::timeout, this, &TfrmMainServer::broadcastGathered);

    FormCreate();
    // Registered last, once the widgets exist and the timer is connected, so that no event finds
    // the window half built.
    ServerEvents::setMainWindow(this);
}

TfrmMainServer::~TfrmMainServer()
{
    ServerEvents::setMainWindow(nullptr);
    // Boxes still open go now, while this window is whole: closing them runs their handlers.
    for (QDialog* box : findChildren<QDialog*>())
        delete box;
}

void TfrmMainServer::FormCreate() { move(680, 0); }

void TfrmMainServer::UpdateCount(int delta)
{
    FCount += delta;
    lblCount->setText(QString::number(FCount));
    // Only a fall to 0 emits: with two sessions, two deltas of -1 take the count through 1 to 0
    // and emit once, while a delta of 0 on an idle server emits nothing.
    if (FCount == 0 && delta < 0 && m_endWithLastSession)
        emit lastSessionReleased();
}

void TfrmMainServer::addLogLine(const QString& address, const QString& separator, const QString& time)
{
    // Passing the list as parent appends the item and makes the list its owner.
    auto* line = new QListWidgetItem(address + separator + time, lbxClients);
    line->setToolTip(line->text());
    lbxClients->scrollToItem(line);
}

void TfrmMainServer::customEvent(QEvent* event)
{
    using namespace ServerEvents;
    // The casts below go by the type number alone, so whoever posts an event must use the class
    // its case expects: TextsEvent, BroadcastEvent or CountEvent.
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
        sendPort(e->first, e->second);
        break;
    }
    case WM_BROADCAST_CHANGE: broadcastChange(static_cast<BroadcastEvent*>(event)->sender); break;
    case ShowReceiving: showBox(ui::MessageBoxes::Icon::None, static_cast<TextsEvent*>(event)->first); break;
    case CreationFailed: showBox(ui::MessageBoxes::Icon::Stop, static_cast<TextsEvent*>(event)->first); break;
    case CountChanged: UpdateCount(static_cast<CountEvent*>(event)->delta); break;
    case ChangeMade: gatherChange(static_cast<BroadcastEvent*>(event)->sender); break;
    default: QWidget::customEvent(event);
    }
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
    // Set before the box opens, so that a message arriving while it is on screen only joins the
    // queue.
    m_boxShown = true;
    const BoxQueue::Box box = m_boxes.take();
    ui::messageBoxes().open(this, box.icon, windowTitle(), box.text, [this] {
        m_boxShown = false;
        // Queued, so that the next box opens from the event loop after this handler has returned.
        // Qt drops the call if the window is destroyed first, so closing boxes in the destructor
        // opens no new ones.
        QMetaObject::invokeMethod(this, &TfrmMainServer::showNextBox, Qt::QueuedConnection);
    });
}

void TfrmMainServer::sendPort(const QString& address, const QString& port)
{
    // The notice goes to firstListenPort; `port` is only the text the line carries, not the port
    // connected to.
    if (!notice::sendLine(address, notice::firstListenPort, notice::portAssignmentLine(port), noticeConnectTimeoutMs))
        showBox(ui::MessageBoxes::Icon::None, QStringLiteral("нет связи - передача порта!!"));
}

void TfrmMainServer::broadcastChange(const void* sender)
{
    // The sender is compared as a pointer and not dereferenced. A null sender matches no session,
    // so every one is notified.
    sendChangeNotices([sender](const TTestServer* session) { return session != sender; });
}

void TfrmMainServer::gatherChange(const void* sender)
{
    m_changeSenders.insert(sender);
    // Later changes don't restart the timer, so a steady stream can't put the notice off: changes
    // at 0, 15 and 25 ms give one notice at about 20 ms and another at about 45 ms.
    if (!m_changeTimer.isActive())
        m_changeTimer.start();
}

void TfrmMainServer::broadcastGathered()
{
    // Emptied before sending, so that the next change begins a new gathering.
    const QSet<const void*> senders = std::exchange(m_changeSenders, {});
    // With A as the only sender, A is skipped, however many changes it made. With A and B, both
    // are notified too, since each missed the other's change.
    sendChangeNotices(
        [&senders](const TTestServer* session) { return senders.size() > 1 || !senders.contains(session); });
}

void TfrmMainServer::sendChangeNotices(const std::function<bool(const TTestServer*)>& notified)
{
    // Only the copying is done under the lock: sessions come and go, and report their addresses,
    // while the clients are being reached.
    const QList<Recipient> recipients = SessionList().withLocked([&notified](const TSessionList::Items& sessions) {
        QList<Recipient> copied;
        for (const TTestServer* session : sessions)
            if (notified(session))
                copied.append({session->FAddress, session->FPort});
        return copied;
    });
    const QByteArray line = notice::changeNoticeLine();
    for (const Recipient& r : recipients) {
        // One session without an address costs a box, and the loop goes on to the others.
        if (r.address.isEmpty()) {
            showBox(ui::MessageBoxes::Icon::None, QStringLiteral("нет адреса!!"));
            continue;
        }
        const auto port = static_cast<std::uint16_t>(r.port.toUInt());
        // The second try runs only if the first failed, and the box appears only if both did.
        // Clients are served one after another, so one that can't be reached delays those behind
        // it.
        if (!notice::sendLine(r.address, port, line, noticeConnectTimeoutMs) &&
            !notice::sendLine(r.address, port, line, noticeConnectTimeoutMs))
            showBox(ui::MessageBoxes::Icon::None, QStringLiteral("нет связи при передачи сигнала на порт ") + r.port);
    }
}

} // namespace tarvik
