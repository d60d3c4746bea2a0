#pragma once

// The server window: the client count and the session log, and the receiver of the events that
// session threads post. Lives on the UI thread, which alone touches it.

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QQueue>
#include <QWidget>
#include <functional>

class TfrmMainServer : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMainServer(QWidget* parent = nullptr);
    ~TfrmMainServer() override;

    QGroupBox* GroupBox1;
    QLabel* lblCount;
    QListWidget* lbxClients;

    int clientCount() const { return FCount; }
    // Ends the program once the count falls back to 0 (a start on behalf of a client).
    void setEndWithLastSession(bool end) { m_endWithLastSession = end; }

public slots:
    void UpdateCount(int delta);

signals:
    void lastSessionReleased();

protected:
    void customEvent(QEvent* event) override;

private:
    void FormCreate();
    void addLogLine(const QString& address, const QString& separator, const QString& time);
    void showNextReceiving();
    // Runs network work of the window in the order it came, one at a time: work that arrives while a
    // message box of earlier work is open waits for it instead of nesting another box inside it.
    void runNetworkWork(std::function<void()> work);
    void sendPort(const QString& address, const QString& port);
    void broadcastChange(const void* sender);

    int FCount = 0;
    bool m_endWithLastSession = false;
    QQueue<QString> m_receiving; // receiving messages waiting for the one on screen to be closed
    bool m_receivingShown = false;
    QQueue<std::function<void()>> m_networkWork;
    bool m_networkBusy = false;
};
