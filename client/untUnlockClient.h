#pragma once

// The unlock dialog: the last login's ID and password unlock the storekeeper window. Modal; UI
// thread only.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace melnor {

class TfrmUnlockClient : public QDialog {
    Q_OBJECT

public:
    explicit TfrmUnlockClient(QWidget* parent = nullptr);

    QLabel* lblID;
    QLabel* lblPassword;
    QLineEdit* txtID;
    QLineEdit* txtPassword;
    QPushButton* btnEnter;

    void btnEnterClick();

protected:
    void done(int result) override; // FormClose

private:
    void fieldChanged();
};

extern TfrmUnlockClient* frmUnlockClient;

} // namespace melnor
