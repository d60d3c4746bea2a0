#pragma once

// The login window: connect to the application server, log in, disconnect, leave. It owns the
// notice listener, whose notices it carries out on the UI thread. UI thread only.

#include "ClientSettings.h"
#include "notice/NoticeListener.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <mutex>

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

    void btnConnectClick();
    void btnDisconnectClick();
    void btnExitClick();
    void btnEnterClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void fieldChanged();
    void carryOut(const notice::Notice& notice);
    bool fromServer(const QString& peer);

    ClientSettings m_settings;
    std::unique_ptr<notice::NoticeListener> m_listener;
    std::mutex m_serverMutex; // the server's addresses, read by the listener's thread
    QString m_serverAddress;
    bool m_serverIsLocal = false;
    bool m_exiting = false;
};

extern TfrmEnterClient* frmEnterClient;

} // namespace melnor
