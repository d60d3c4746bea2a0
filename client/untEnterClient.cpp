/*
 * Connects to the application server, reports this client's address to it, takes the login and
 * shows the storekeeper window, and carries out the notices that arrive meanwhile. A successful
 * Connect unlocks the two fields, text in both unlocks Enter, and an accepted login fills
 * CurrentUser before the main window appears. The server's address is recorded before the listener
 * opens, because the listener's thread compares peers with it through fromServer. Disconnect and
 * Exit both close the connection first and the listener after it.
 */
#include "untEnterClient.h"

#include "DigitKeyFilter.h"
#include "OwnAddress.h"
#include "notice/NoticeLine.h"
#include "ui/ErrorHandler.h"
#include "ui/Fonts.h"
#include "untDMClient.h"
#include "untGlobClient.h"
#include "untStartFormClient.h"
#include "untStudentMainClient.h"

#include <QCloseEvent>
#include <QHostAddress>
#include <QNetworkInterface>

namespace melnor {

TfrmEnterClient* frmEnterClient = nullptr;

namespace {

// An empty family keeps the application's default face. The size is in pixels, the same unit as
// the fixed geometry of this window.
QFont boldFont(const QString& family = {})
{
    QFont f = family.isEmpty() ? QFont() : ui::face(family);
    f.setPixelSize(19);
    f.setBold(true);
    return f;
}

// Name and caption are read as Latin-1, so a Cyrillic caption would come out garbled here; such
// texts need QString::fromUtf8.
QPushButton* button(QWidget* parent, const char* name, const char* caption, QRect geometry)
{
    auto* b = new QPushButton(QLatin1String(caption), parent);
    b->setObjectName(QLatin1String(name));
    b->setFont(boldFont(QStringLiteral("Arial")));
    b->setGeometry(geometry);
    b->setAutoDefault(true); // Return presses the focused button, as Space does
    return b;
}

} // namespace

TfrmEnterClient::TfrmEnterClient(const ClientSettings& settings, QWidget* parent)
    : QWidget(parent)
    , lblID(new QLabel(QStringLiteral("ID"), this))
    , lblPassword(new QLabel(QString::fromUtf8("Пароль"), this))
    , txtID(new QLineEdit(this))
    , txtPassword(new QLineEdit(this))
    , btnConnect(button(this, "btnConnect", "Connect", {24, 152, 137, 49}))
    , btnDisconnect(button(this, "btnDisconnect", "Disconnect", {176, 152, 137, 49}))
    , btnExit(button(this, "btnExit", "Exit", {328, 152, 137, 49}))
    , btnEnter(button(this, "btnEnter", "Enter", {352, 16, 113, 113}))
    , m_settings(settings)
{
    setObjectName(QStringLiteral("frmEnterClient"));
    setWindowTitle(QString::fromUtf8("Авторизация"));
    setFixedSize(500, 248);
    for (auto [l, name, at] :
         {std::tuple{lblID, "lblID", QPoint(109, 32)}, std::tuple{lblPassword, "lblPassword", QPoint(56, 83)}}) {
        l->setObjectName(QLatin1String(name));
        l->setFont(boldFont(QStringLiteral("Arial")));
        l->move(at);
        // No layout manages this window, so the label takes its size from its text, and only after
        // the font is set.
        l->adjustSize();
    }
    txtID->setObjectName(QStringLiteral("txtID"));
    txtID->setGeometry(152, 24, 185, 24);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setGeometry(152, 80, 185, 24);
    maskWithAsterisks(txtPassword);
    auto* keys = new DigitKeyFilter(this);
    for (QLineEdit* field : {txtID, txtPassword}) {
        field->setFont(boldFont());
        field->setEnabled(false);
        field->installEventFilter(keys);
        // textChanged is emitted for clear() as well as for typing, so emptying a field in code
        // also updates Enter.
        connect(field, &QLineEdit::textChanged, this, &TfrmEnterClient::fieldChanged);
    }
    btnDisconnect->setEnabled(false);
    btnEnter->setEnabled(false);
    // Tab passes over disabled widgets: before a connection is made it goes from Connect straight
    // to Exit.
    setTabOrder(btnConnect, txtID);
    setTabOrder(txtID, txtPassword);
    setTabOrder(txtPassword, btnEnter);
    setTabOrder(btnEnter, btnDisconnect);
    setTabOrder(btnDisconnect, btnExit);

    ui::connectHandler(btnConnect, &QPushButton::clicked, this, [this] { btnConnectClick(); });
    ui::connectHandler(btnDisconnect, &QPushButton::clicked, this, [this] { btnDisconnectClick(); });
    ui::connectHandler(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
    ui::connectHandler(btnEnter, &QPushButton::clicked, this, [this] { btnEnterClick(); });

    // Workers only pass the notice on; it is carried out here, in the order it came.
    m_listener = std::make_unique<notice::NoticeListener>(
        [this](const notice::Notice& n) {
            // The notice is captured by value, because the queued call runs after the worker's
            // callback may have returned and its reference ended.
            QMetaObject::invokeMethod(
                this, [this, n] { ui::handle(this, [&] { carryOut(n); }); }, Qt::QueuedConnection);
        },
        [this](const QString& peer) { return fromServer(peer); });
    FormCreate();
}

// Members are destroyed in reverse order of declaration, so without the explicit reset the
// server's mutex and address would go before the listener, while a worker could still be inside
// fromServer.
TfrmEnterClient::~TfrmEnterClient()
{
    m_listener.reset(); // its workers are done before this window goes
}

void TfrmEnterClient::FormCreate() { move(0, 0); }

// A server on this machine may connect back from another of the machine's addresses than the one
// Connect reached, so for a local server any own address is accepted, not just the recorded one.
bool TfrmEnterClient::fromServer(const QString& peer)
{
    const core::MutexLock lock(m_serverMutex);
    if (peer == m_serverAddress)
        return true;
    return m_serverIsLocal && isThisMachine(peer);
}

// The buttons and fields change last, so an exception from an earlier step leaves Connect enabled
// for another try.
void TfrmEnterClient::btnConnectClick()
{
    remote::SocketConnection& connection = dmdDMClient->MySocketConnection;
    connection.close();
    dmdDMClient->open();
    if (!connection.connected())
        return;
    // A copy taken out of the locked block, so that the address can be worked out below without
    // holding the mutex.
    bool serverIsLocal = false;
    {
        // Notices are taken from the server's host only.
        const core::MutexLock lock(m_serverMutex);
        m_serverAddress = connection.peerAddress();
        serverIsLocal = isThisMachine(m_serverAddress);
        m_serverIsLocal = serverIsLocal;
    }
    m_listener->open(notice::firstListenPort);
    const QString address = reportedAddress(ownAddress(), serverIsLocal, connection.localAddress());
    std::vector<core::Variant> args{core::Variant(address).setByRef()};
    connection.appServer().call(QStringLiteral("IPAddress"), args);
    btnConnect->setEnabled(false);
    btnDisconnect->setEnabled(true);
    txtID->setEnabled(true);
    txtPassword->setEnabled(true);
    txtID->setFocus(Qt::OtherFocusReason); // the next step; Connect itself is disabled now
}

void TfrmEnterClient::btnDisconnectClick()
{
    dmdDMClient->MySocketConnection.close();
    m_listener->close();
    btnDisconnect->setEnabled(false);
    btnConnect->setEnabled(true);
    txtID->setEnabled(false);
    txtPassword->setEnabled(false);
    CurrentUser.Status = std::int32_t{0};
    // Emptying the fields runs fieldChanged, which disables Enter.
    txtID->clear();
    txtPassword->clear();
}

// closeEvent comes here too, so if closing the start form closes this window as well, the second
// pass ends at the flag. The flag is never cleared: leaving is final.
void TfrmEnterClient::btnExitClick()
{
    if (m_exiting)
        return;
    m_exiting = true;
    dmdDMClient->MySocketConnection.close();
    m_listener->close();
    frmStartFormClient->repaint();
    frmStartFormClient->show();
    frmStartFormClient->close();
}

void TfrmEnterClient::closeEvent(QCloseEvent* event)
{
    ui::handle(this, [this] { btnExitClick(); });
    QWidget::closeEvent(event);
}

// The texts are copied before the fields are cleared. A refused login leaves CurrentUser as it
// was, and both fields must be typed again.
void TfrmEnterClient::btnEnterClick()
{
    const QString id = txtID->text();
    const QString password = txtPassword->text();
    txtID->clear();
    txtPassword->clear();
    if (!m_settings.acceptsLogin(id, password))
        return;
    CurrentUser.ID = id;
    CurrentUser.Password = password;
    CurrentUser.Role = std::int32_t{2};
    frmStudentMainClient->show();
    frmStudentMainClient->raise();
    frmStudentMainClient->activateWindow();
}

void TfrmEnterClient::fieldChanged()
{
    btnEnter->setEnabled(!txtID->text().isEmpty() && !txtPassword->text().isEmpty());
}

void TfrmEnterClient::refreshDataSets() { dmdDMClient->RefreshAllDataSets(); }

// A notice of the other kind moves the listener to the port it names. The old port is closed
// before the text is checked, so "abc", "0" or "65536" leaves the listener closed; the upper bound
// also keeps the cast to 16 bits from wrapping 65536 to 0.
void TfrmEnterClient::carryOut(const notice::Notice& notice)
{
    if (notice.kind == notice::Notice::Kind::Change) {
        frmStudentMainClient->offerRefresh();
        return;
    }
    if (!m_listener->isOpen())
        return; // a Disconnect came in between
    m_listener->close();
    bool ok = false;
    const uint port = notice.port.toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        m_listener->open(static_cast<std::uint16_t>(port)); // a port that cannot be had leaves it closed
}

} // namespace melnor
