#pragma once

// The server window: shows the client count, the session log and the boxes of its ServerCore, which
// receives the events that session threads post. Lives on the UI thread, which alone touches it.

#include "serving/ServerCore.h"
#include "window/BoxQueue.h"
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

#include <QWidget>
#include <memory>

namespace tarvik {

class TfrmMainServer : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMainServer(QWidget* parent = nullptr);
    ~TfrmMainServer() override;

    QGroupBox* GroupBox1;
    QLabel* lblCount;
    QListWidget* lbxClients;

    ServerCore& core() { return *m_core; }
    int clientCount() const { return m_core->clientCount(); }

protected:
    // An event sent to the window goes to the logic it shows.
    void customEvent(QEvent* event) override;

private:
    void FormCreate();
    void addLogLine(const QString& text);
    // Every box of the window: never modal, one on screen at a time, the others waiting their turn,
    // so that no work of the window waits for somebody to close one.
    void showBox(ui::MessageBoxes::Icon icon, const QString& text);
    void showNextBox();

    std::unique_ptr<ServerCore> m_core;
    BoxQueue m_boxes;
    bool m_boxShown = false;
};

} // namespace tarvik
