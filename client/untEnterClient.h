#pragma once

// The login window: connect to the application server, log in, disconnect, leave. It owns the
// notice listener, whose notices it carries out on the UI thread. UI thread only, but for the check of a
// notice's peer (fromServer), which the listener's thread makes under the server's lock.

#include "ClientSettings.h"
#include "core/Mutex.h"
#include "notice/NoticeListener.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

namespace melnor {

class TfrmEnterClient : public QWidget {
    Q_OBJECT

public:
    TfrmEnterClient(const ClientSettings& settings, QWidget* parent = nullptr);
    ~TfrmEnterClient() override;

    QLabel* lblID;
    QLabel* lblPassword;
    QLineEdit* txtID;
    QLineEdit* txtPassword;
    QPushButton* btnConnect;
    QPushButton* btnDisconnect;
    QPushButton* btnExit;
    QPushButton* btnEnter;
    notice::NoticeListener& TcpServerDM() { return *m_listener; }

    // The refresh request: every client dataset of the data module, in its order. Nothing in the
    // system asks for it; it stands where the original took a window message.
    void refreshDataSets();
    void closeListener() { m_listener->close(); }
    // What a change notice does, when it arrives.
    void offerRefresh() { carryOut(notice::Notice{notice::Notice::Kind::Change, {}}); }

    void btnConnectClick() EXCLUDES(m_serverMutex);
    void btnDisconnectClick();
    void btnExitClick();
    void btnEnterClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void fieldChanged();
    void carryOut(const notice::Notice& notice);
    bool fromServer(const QString& peer) EXCLUDES(m_serverMutex);

    ClientSettings m_settings;
    std::unique_ptr<notice::NoticeListener> m_listener;
    // Guards the server's address and whether it is this machine: written by Connect, read by the
    // listener's accepting thread to check a peer.
    core::Mutex m_serverMutex;
    QString m_serverAddress GUARDED_BY(m_serverMutex);
    bool m_serverIsLocal GUARDED_BY(m_serverMutex) = false;
    bool m_exiting = false;
};

extern TfrmEnterClient* frmEnterClient;

} // namespace melnor
