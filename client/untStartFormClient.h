#pragma once

// The splash: borderless and on top; after a second it hands over to the login window. It is the
// program's main window: whatever closes it ends the program. UI thread only.

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace melnor {

class TfrmStartFormClient : public QWidget {
    Q_OBJECT

public:
    explicit TfrmStartFormClient(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QTimer* tmrStart;

signals:
    void closed(); // the program ends

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void tmrStartTimer();
};

extern TfrmStartFormClient* frmStartFormClient;

} // namespace melnor
