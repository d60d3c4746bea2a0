#pragma once

// The server window: the client count and the session log, and the receiver of the events that
// session threads post. Lives on the UI thread, which alone touches it.

#include "BoxQueue.h"
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTimer>

#include <QWidget>
#include <functional>

namespace tarvik {

class TTestServer;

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

    // Adds the delta to the client count (the sessions' CountEvent).
    void UpdateCount(int delta);

signals:
    void lastSessionReleased();

protected:
    void customEvent(QEvent* event) override;

private:
    void FormCreate();
    void addLogLine(const QString& address, const QString& separator, const QString& time);
    // Every box of the window: never modal, one on screen at a time, the others waiting their turn,
    // so that no work of the window waits for somebody to close one.
    void showBox(ui::MessageBoxes::Icon icon, const QString& text);
    void showNextBox();
    void sendPort(const QString& address, const QString& port);
    void broadcastChange(const void* sender);
    // The changes gathered for a short while, as one notice to each client that did not make them all.
    void gatherChange(const void* sender);
    void broadcastGathered();
    void sendChangeNotices(const std::function<bool(const TTestServer*)>& notified);

    int FCount = 0;
    bool m_endWithLastSession = false;
    BoxQueue m_boxes;
    bool m_boxShown = false;
    QTimer m_changeTimer;
    QSet<const void*> m_changeSenders; // nullptr: a session of another server
};

} // namespace tarvik
