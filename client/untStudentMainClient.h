#pragma once

// The storekeeper window: the goods, sales and purchases lists, the refresh offer after a change
// notice, lock and unlock, and the history of the goods row under the cursor (the goods grid's context
// menu, or Ctrl+H in it), each list saved as a CSV file (a grid's context menu, or Ctrl+E). Closing it disconnects and
// returns to the login window. UI thread only.

#include "ui/DataGrid.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace melnor {

class TdmdDMClient;

class TfrmStudentMainClient : public QWidget {
    Q_OBJECT

public:
    explicit TfrmStudentMainClient(QWidget* parent = nullptr);
    // The grids take the data module's data sources once it exists.
    void bindDataSources(TdmdDMClient& dataModule);

    QLabel* Label1;
    ui::DataGrid* DBGrid1;
    QPushButton *Button1, *Button7, *Button4, *Button2, *Button3;
    QPushButton *btnUpdate, *btnUnlock, *btnLock, *btnExit;
    QWidget* Panel1;
    QLabel* Label2;
    ui::DataGrid* DBGrid2;
    QPushButton *Button5, *Button6, *BitBtn1;
    QWidget* Panel2;
    QLabel* Label3;
    ui::DataGrid* DBGrid3;
    QPushButton *Button9, *Button8, *BitBtn2;
    QTimer* tmrUpdateButtonFlash; // Tag 1: lock leaves it alone
    QAction* actHistory;          // on DBGrid1: its context menu and Ctrl+H
    // Each grid's list to a CSV file: its context menu and Ctrl+E in it.
    QAction *actExportGoods, *actExportSales, *actExportPurchases;

    // A change notice: the refresh offer, shown or hidden, locked or not.
    void offerRefresh();
    // Every component with Tag 0: all the window's controls.
    const std::vector<QWidget*>& tag0Components() const { return m_tag0; }

    // The goods commands, the filters, shipping and receiving.
    void Button1Click();
    void Button7Click();
    void Button4Click();
    // The history window for the goods row under the cursor; nothing without one.
    void actHistoryExecute();

    void btnUpdateClick();
    void btnLockClick();
    void btnUnlockClick();
    // The unlock dialog's last step: every Tag-0 component back, as before the lock.
    void unlockComponents();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void tmrUpdateButtonFlashTimer();

    std::vector<QWidget*> m_tag0;
};

extern TfrmStudentMainClient* frmStudentMainClient;

} // namespace melnor
