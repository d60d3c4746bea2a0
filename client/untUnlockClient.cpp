/*
 * Compares the typed ID and password with those kept in CurrentUser, without a call to the server.
 * Enter works only while both fields hold text. A match clears the lock flag, has the storekeeper
 * window bring its controls back when the role is 2, and closes the dialog; a mismatch shows a
 * message and leaves it open for another try.
 */
#include "untUnlockClient.h"

#include "DigitKeyFilter.h"
#include "ui/ErrorHandler.h"
#include "ui/MessageBoxes.h"
#include "untGlobClient.h"
#include "untStudentMainClient.h"

namespace melnor {

TfrmUnlockClient* frmUnlockClient = nullptr;

TfrmUnlockClient::TfrmUnlockClient(QWidget* parent)
    : QDialog(parent)
    , lblID(new QLabel(QStringLiteral("ID"), this))
    , lblPassword(new QLabel(QString::fromUtf8("Пароль"), this))
    , txtID(new QLineEdit(this))
    , txtPassword(new QLineEdit(this))
    , btnEnter(new QPushButton(QStringLiteral("Enter"), this))
{
    setObjectName(QStringLiteral("frmUnlockClient"));
    setWindowTitle(QStringLiteral("frmUnlockClient"));
    setFixedSize(466, 172);
    move(392, 199);
    setModal(true);
    QFont f;
    f.setPixelSize(19);
    f.setBold(true);
    lblID->move(77, 32);
    lblPassword->move(24, 83);
    txtID->setGeometry(120, 24, 185, 33);
    txtPassword->setGeometry(120, 80, 185, 33);
    maskWithAsterisks(txtPassword);
    btnEnter->setGeometry(320, 16, 113, 113);
    btnEnter->setEnabled(false);
    btnEnter->setAutoDefault(true); // Return on it presses it, as Space does
    for (QWidget* w : std::initializer_list<QWidget*>{lblID, lblPassword, txtID, txtPassword, btnEnter})
        w->setFont(f);
    lblID->adjustSize();
    lblPassword->adjustSize();
    auto* keys = new DigitKeyFilter(this);
    for (QLineEdit* field : {txtID, txtPassword}) {
        field->installEventFilter(keys);
        connect(field, &QLineEdit::textChanged, this, &TfrmUnlockClient::fieldChanged);
    }
    setTabOrder(txtID, txtPassword);
    setTabOrder(txtPassword, btnEnter);
    ui::connectHandler(btnEnter, &QPushButton::clicked, this, [this] { btnEnterClick(); });
}

// Runs on every change of either field, including the clear() calls in btnEnterClick, so the
// button is disabled again after each attempt.
void TfrmUnlockClient::fieldChanged()
{
    btnEnter->setEnabled(!txtID->text().isEmpty() && !txtPassword->text().isEmpty());
}

void TfrmUnlockClient::btnEnterClick()
{
    // Both texts are copied first because the fields are emptied whatever the outcome.
    const QString id = txtID->text();
    const QString password = txtPassword->text();
    txtID->clear();
    txtPassword->clear();
    if (CurrentUser.ID != id || CurrentUser.Password != password) {
        ui::messageBoxes().show(this, ui::MessageBoxes::Icon::None, windowTitle(),
                                QString::fromUtf8("Неверный ID или пароль!"));
        return;
    }
    CurrentUser.Locked = false;
    if (CurrentUser.Role == core::Variant(std::int32_t{2}))
        frmStudentMainClient->unlockComponents();
    accept();
}

// QDialog's accept and reject both end here, so the repaint follows a cancelled dialog as well.
// The base call comes first and hides the dialog, so the window is repainted without it on top.
void TfrmUnlockClient::done(int result)
{
    QDialog::done(result);
    if (CurrentUser.Role == core::Variant(std::int32_t{2}))
        frmStudentMainClient->repaint();
}

} // namespace melnor
