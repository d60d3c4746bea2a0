/*
 * Builds the storekeeper's window in code and ties its buttons to the filter, goods, shipping,
 * receiving, unlock and history windows through global pointers. The lists come from the data
 * module: bindDataSources attaches the grids, showing the window refreshes the data sets and
 * closing it drops the connection. Two pieces of state link the methods: m_tag0, the controls that
 * lock hides and unlock restores, and the flash timer, which runs exactly while a refresh is on
 * offer.
 */
#include "untStudentMainClient.h"

#include "GridExport.h"
#include "ui/ErrorHandler.h"
#include "ui/Fonts.h"
#include "untDMClient.h"
#include "untEnterClient.h"
#include "untGlobClient.h"
#include "untHistoryClient.h"
#include "untNewTovar.h"
#include "untOtborSort.h"
#include "untPrihodovanie.h"
#include "untUnlockClient.h"
#include "untVudacha.h"

#include <QCloseEvent>
#include <QStyle>

namespace melnor {

TfrmStudentMainClient* frmStudentMainClient = nullptr;

namespace {

enum class Type { Label, Big, Small };

// Only Big asks for a face of its own; the other two keep the application's default font. Sizes
// are in pixels: 16 for Label, 21 for Big and 13 for Small, the only underlined one.
QFont fontOf(Type type)
{
    QFont f = type == Type::Big ? ui::face(QStringLiteral("Arial")) : QFont();
    f.setPixelSize(type == Type::Label ? 16 : type == Type::Big ? 21 : 13);
    f.setBold(true);
    f.setUnderline(type == Type::Small);
    return f;
}

} // namespace

// With CustomizeWindowHint the window gets just the decorations listed, a title and a close
// button, so it cannot be minimised or maximised from its frame.
TfrmStudentMainClient::TfrmStudentMainClient(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmStudentMainClient"));
    setWindowTitle(QString::fromUtf8("АРМ Кладовщика"));
    setFixedSize(994, 527);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(185, 209, 234)); // the active caption's gradient colour
    setPalette(palette);

    // Passing through here is what puts a control into m_tag0; one created without it would stay
    // visible on a locked window. setParent has to come before setGeometry, because Qt moves a
    // widget to (0, 0) of its new parent.
    const auto make = [this](auto* widget, const char* name, QWidget* parent_, QRect geometry) {
        widget->setParent(parent_);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(geometry);
        m_tag0.push_back(widget);
        return widget;
    };
    const auto label = [&](const char* name, const char* text, QWidget* parent_, QRect geometry) {
        auto* l = make(new QLabel(QString::fromUtf8(text)), name, parent_, geometry);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(fontOf(Type::Label));
        return l;
    };
    const auto button = [&](const char* name, const char* text, QWidget* parent_, QRect geometry, Type type) {
        auto* b = make(new QPushButton(QString::fromUtf8(text)), name, parent_, geometry);
        b->setFont(fontOf(type));
        return b;
    };
    const auto grid = [&](const char* name, QWidget* parent_, QRect geometry) {
        return make(new ui::DataGrid, name, parent_, geometry);
    };

    Label1 = label("Label1", "Товары", this, {0, 0, 994, 20});
    DBGrid1 = grid("DBGrid1", this, {0, 20, 994, 149});
    Button1 = button("Button1", "Новый товар", this, {0, 184, 121, 25}, Type::Small);
    Button7 = button("Button7", "Изменить", this, {128, 184, 81, 25}, Type::Small);
    Button4 = button("Button4", "Удалить", this, {216, 184, 81, 25}, Type::Small);
    Button2 = button("Button2", "Отбор", this, {304, 184, 81, 25}, Type::Small);
    Button3 = button("Button3", "Сброс фильтра", this, {392, 184, 121, 25}, Type::Small);
    btnUpdate = button("btnUpdate", "Update", this, {605, 184, 85, 35}, Type::Big);
    btnUnlock = button("btnUnlock", "Unlock", this, {696, 184, 85, 35}, Type::Big);
    btnLock = button("btnLock", "Lock", this, {792, 184, 85, 35}, Type::Big);
    btnExit = button("btnExit", "Выход", this, {880, 184, 85, 35}, Type::Big);
    Panel1 = make(new QWidget, "Panel1", this, {0, 224, 481, 273});
    Label2 = label("Label2", "Продажи товаров", Panel1, {0, 0, 481, 20});
    DBGrid2 = grid("DBGrid2", Panel1, {0, 20, 481, 204});
    Button5 = button("Button5", "Отбор", Panel1, {16, 232, 81, 25}, Type::Small);
    // Button6 and BitBtn1 are children of the window, not of Panel1, so their y counts from the
    // window's top: 224 for the panel plus 232 for the row inside it gives 456, level with
    // Button5.
    Button6 = button("Button6", "Сброс фильтра", this, {112, 456, 121, 25}, Type::Small);
    BitBtn1 = button("BitBtn1", "Выдать", this, {248, 456, 113, 25}, Type::Small);
    Panel2 = make(new QWidget, "Panel2", this, {504, 224, 481, 273});
    Label3 = label("Label3", "Закупки товаров", Panel2, {0, 0, 481, 20});
    DBGrid3 = grid("DBGrid3", Panel2, {0, 20, 481, 204});
    Button9 = button("Button9", "Отбор", Panel2, {16, 232, 81, 25}, Type::Small);
    Button8 = button("Button8", "Сброс фильтра", Panel2, {112, 232, 121, 25}, Type::Small);
    BitBtn2 = button("BitBtn2", "Приходовать", Panel2, {248, 232, 129, 25}, Type::Small);
    for (QPushButton* ok : {BitBtn1, BitBtn2})
        ok->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    Button6->raise(); // over the foot of the sales panel
    BitBtn1->raise();
    // Both wait for an event: offerRefresh enables Update, and btnLockClick enables Unlock.
    btnUpdate->setEnabled(false);
    btnUnlock->setEnabled(false);
    // A click leaves the focus where the storekeeper was working: Update disables itself at once.
    btnUpdate->setFocusPolicy(Qt::TabFocus);

    tmrUpdateButtonFlash = new QTimer(this);
    tmrUpdateButtonFlash->setObjectName(QStringLiteral("tmrUpdateButtonFlash"));
    tmrUpdateButtonFlash->setInterval(500);
    connect(tmrUpdateButtonFlash, &QTimer::timeout, this,
            [this] { ui::handle(this, [this] { tmrUpdateButtonFlashTimer(); }); });
    ui::connectHandler(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    ui::connectHandler(btnLock, &QPushButton::clicked, this, [this] { btnLockClick(); });
    ui::connectHandler(btnUnlock, &QPushButton::clicked, this, [this] { btnUnlockClick(); });
    // close() leads to closeEvent, so this button disconnects and returns to the login window just
    // as the title bar's button does.
    ui::connectHandler(btnExit, &QPushButton::clicked, this, [this] { close(); });
    ui::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    ui::connectHandler(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    ui::connectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    // These lambdas read the global pointers when a button is clicked, not now, so the dialogs and
    // the data module may be created after this window, but before its first click.
    ui::connectHandler(Button2, &QPushButton::clicked, this, [] { Form2->openFor(FilterTarget::Goods); });
    ui::connectHandler(Button5, &QPushButton::clicked, this, [] { Form2->openFor(FilterTarget::Sales); });
    ui::connectHandler(Button9, &QPushButton::clicked, this, [] { Form2->openFor(FilterTarget::Purchases); });
    ui::connectHandler(Button3, &QPushButton::clicked, this, [] { dmdDMClient->cdsTovar.setFiltered(false); });
    ui::connectHandler(Button6, &QPushButton::clicked, this, [] { dmdDMClient->cdsProdaji.setFiltered(false); });
    ui::connectHandler(Button8, &QPushButton::clicked, this, [] { dmdDMClient->cdsZakupki.setFiltered(false); });
    ui::connectHandler(BitBtn1, &QPushButton::clicked, this, [] { Form3->gatherAndShow(); });
    ui::connectHandler(BitBtn2, &QPushButton::clicked, this, [] { Form4->gatherAndShow(); });
    // Only while the goods grid has the focus, so that a locked (hidden) grid answers no key.
    actHistory = new QAction(QString::fromUtf8("История движения"), DBGrid1);
    actHistory->setObjectName(QStringLiteral("actHistory"));
    actHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    actHistory->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    DBGrid1->addAction(actHistory);
    // Qt builds the menu from the grid's own list of actions, so an action added to DBGrid1
    // appears there without menu code.
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui::connectHandler(actHistory, &QAction::triggered, this, [this] { actHistoryExecute(); });
    actExportGoods = addExportAction(DBGrid1, QString::fromUtf8("Товары"));
    actExportSales = addExportAction(DBGrid2, QString::fromUtf8("Продажи"));
    actExportPurchases = addExportAction(DBGrid3, QString::fromUtf8("Закупки"));
    FormCreate();
}

void TfrmStudentMainClient::bindDataSources(TdmdDMClient& dm)
{
    DBGrid1->setDataSource(&dm.dsrTovar);
    DBGrid2->setDataSource(&dm.dsrProdaji);
    DBGrid3->setDataSource(&dm.dsrZakupki);
}

void TfrmStudentMainClient::FormCreate() { move(0, 0); }

void TfrmStudentMainClient::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Only a show made by the program reloads the lists, as after a new login.
    if (!event->spontaneous())
        ui::handle(this, [] { dmdDMClient->RefreshAllDataSets(); });
}

// The login window is put back into its disconnected state and shown before the base handler runs.
// This window is then not the last visible one when it closes, which by Qt's default would end the
// application.
void TfrmStudentMainClient::closeEvent(QCloseEvent* event)
{
    ui::handle(this, [] {
        if (frmHistoryClient)
            frmHistoryClient->hide();
        dmdDMClient->MySocketConnection.close();
        frmEnterClient->closeListener();
        frmEnterClient->repaint();
        frmEnterClient->btnDisconnect->setEnabled(false);
        frmEnterClient->btnConnect->setEnabled(true);
        frmEnterClient->show();
        frmEnterClient->raise();
    });
    QWidget::closeEvent(event); // the window hides itself
}

// Repeated notices must not restart a running timer: start() begins the interval anew, so notices
// less than 500 ms apart would keep the caption from ever blinking. On a locked window the button
// is enabled but stays hidden, and the running timer keeps the offer until the unlock.
void TfrmStudentMainClient::offerRefresh()
{
    btnUpdate->setEnabled(true);
    if (!tmrUpdateButtonFlash->isActive())
        tmrUpdateButtonFlash->start();
}

// The caption is its own state: "Update", empty, "Update" again, one change per 500 ms, so a full
// blink takes a second. The timer can be stopped in the empty half, which is why btnUpdateClick
// sets the text back.
void TfrmStudentMainClient::tmrUpdateButtonFlashTimer()
{
    btnUpdate->setText(btnUpdate->text().isEmpty() ? QStringLiteral("Update") : QString());
}

// The offer is withdrawn before the refresh starts, so a notice handled after that can raise a new
// one without this handler wiping it out. The focus moves before the button is disabled, since Qt
// passes the focus of a disabled widget to the next one in the tab order.
void TfrmStudentMainClient::btnUpdateClick()
{
    tmrUpdateButtonFlash->stop();
    btnUpdate->setText(QStringLiteral("Update"));
    if (btnUpdate->hasFocus()) // reached with Tab: on to the goods, not to Lock
        DBGrid1->setFocus(Qt::OtherFocusReason);
    btnUpdate->setEnabled(false);
    dmdDMClient->RefreshAllDataSets();
}

void TfrmStudentMainClient::btnLockClick()
{
    if (frmHistoryClient)
        frmHistoryClient->hide(); // its moves are no more to be seen than the lists
    // btnUnlock is in this list too, so the loop hides it with the rest and it has to be enabled
    // and shown again afterwards. The flash timer is left as it is, for unlockComponents to read.
    for (QWidget* w : m_tag0) {
        w->setEnabled(false);
        w->hide();
    }
    btnUnlock->setEnabled(true);
    btnUnlock->show();
    CurrentUser.Locked = true;
}

void TfrmStudentMainClient::btnUnlockClick()
{
    frmUnlockClient->repaint();
    // exec() returns when the dialog is finished. Its result is not needed, since the dialog calls
    // unlockComponents itself when the entry matches.
    frmUnlockClient->exec();
}

// Touches only the controls; the unlock dialog clears CurrentUser.Locked before it calls this.
void TfrmStudentMainClient::unlockComponents()
{
    // Each control needs its own show(): a child hidden explicitly does not come back when its
    // panel is shown.
    for (QWidget* w : m_tag0) {
        w->setEnabled(true);
        w->show();
    }
    // The loop enabled everything, so the two exceptions are set again. Locked with no offer, the
    // timer is idle and Update goes back to disabled; if a notice came during the lock, the timer
    // is running and Update stays enabled and blinking.
    btnUnlock->setEnabled(false);
    if (!tmrUpdateButtonFlash->isActive())
        btnUpdate->setEnabled(false);
}

// Form1 is one window shared with Button7Click, so the fields are emptied here; otherwise the
// values of the last edited goods row would still stand in them.
void TfrmStudentMainClient::Button1Click()
{
    Form1->setCaption(QString::fromUtf8("Новый товар"));
    for (QLineEdit* e : {Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5})
        e->clear();
    Form1->show();
    Form1->raise();
}

// Fills Form1 from the current row of the goods list. Price and remaining stock are read as
// integers, so the fields show whole numbers.
void TfrmStudentMainClient::Button7Click()
{
    Form1->setCaption(QString::fromUtf8("Изменить товар"));
    const clientdata::ClientDataSet& goods = dmdDMClient->cdsTovar;
    Form1->Edit2->setText(goods.fieldByName(QStringLiteral("NAIMENOVANIE")).asString());
    Form1->Edit3->setText(goods.fieldByName(QStringLiteral("EDIZM")).asString());
    Form1->Edit4->setText(QString::number(goods.fieldByName(QStringLiteral("CENA")).asInteger()));
    Form1->Edit5->setText(QString::number(goods.fieldByName(QStringLiteral("KOLICHESTVOOST")).asInteger()));
    // A text set leaves the cursor at its end, which scrolls a long name's start out of view.
    for (QLineEdit* e : {Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5})
        e->setCursorPosition(0);
    Form1->show();
    Form1->raise();
}

void TfrmStudentMainClient::Button4Click()
{
    clientdata::ClientDataSet& goods = dmdDMClient->cdsTovar;
    // The code is read before the list is closed, while the current row can still be reached. With
    // a closed or empty list it is 0, and the server call is made with that 0.
    const std::int32_t code =
        goods.active() && !goods.isEmpty() ? goods.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger() : 0;
    goods.close();
    std::vector<core::Variant> args{core::Variant(code).setByRef()};
    dmdDMClient->MySocketConnection.appServer().call(QStringLiteral("UdalitTovar"), args);
    goods.open(); // after a failed delete the list stays closed
}

void TfrmStudentMainClient::actHistoryExecute()
{
    const clientdata::ClientDataSet& goods = dmdDMClient->cdsTovar;
    if (!goods.active() || goods.isEmpty())
        return;
    // A goods row without a name still opens its history, with an empty string in place of the
    // name.
    const clientdata::ClientField name = goods.fieldByName(QStringLiteral("NAIMENOVANIE"));
    frmHistoryClient->showFor(goods.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger(),
                              name.isNull() ? QString() : name.asString());
}

} // namespace melnor
