/*
 * Builds the goods dialog and, on OK, sends its four fields to the server as a new row or as a
 * change to the current one, then fetches the goods list again. The window title decides between
 * the two, so setCaption picks the mode as well as the heading.
 */
#include "untNewTovar.h"

#include "ui/ErrorHandler.h"
#include "ui/TextWidth.h"
#include "untDMClient.h"

#include <QStyle>

namespace melnor {

TForm1* Form1 = nullptr;

namespace {

// Marks a copy, so the caller's value stays as it was.
core::Variant byRef(const core::Variant& v) { return core::Variant(v).setByRef(); }

} // namespace

TForm1::TForm1(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form1"));
    QFont bold;
    bold.setBold(true);
    setFont(bold);
    Label1 = new QLabel(this);
    QFont title = bold;
    title.setPixelSize(18);
    title.setUnderline(true);
    Label1->setFont(title);
    // The three arrays run in parallel: index 0 ties the first caption to Label2 and Edit2, index
    // 3 the last to Label5 and Edit5.
    const char* captions[] = {"Наименование", "Единица измерения", "Цена", "Количество в остатке"};
    QLabel** labels[] = {&Label2, &Label3, &Label4, &Label5};
    QLineEdit** edits[] = {&Edit2, &Edit3, &Edit4, &Edit5};
    QStringList texts;
    for (int i = 0; i < 4; ++i) {
        texts << QString::fromUtf8(captions[i]);
        *labels[i] = new QLabel(texts.last(), this);
        (*labels[i])->setObjectName(QStringLiteral("Label%1").arg(i + 2));
    }
    // The captions' column holds the longest in the desktop's font; the boxes and the dialog widen by
    // what it does.
    const int wider = ui::widthForTexts(Label2, texts, 190) - 190;
    // If the captions need 230, wider is 40: the dialog becomes 460 wide and the boxes start at
    // 244.
    setFixedSize(420 + wider, 250);
    Label1->setGeometry(8, 8, 404 + wider, 28);
    Label1->setAlignment(Qt::AlignCenter);
    for (int i = 0; i < 4; ++i) {
        (*labels[i])->setGeometry(8, 48 + i * 36, 190 + wider, 28);
        *edits[i] = new QLineEdit(this);
        (*edits[i])->setObjectName(QStringLiteral("Edit%1").arg(i + 2));
        (*edits[i])->setGeometry(204 + wider, 48 + i * 36, 204, 28);
    }
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setGeometry((width() - 100) / 2, 200, 100, 36);
    BitBtn1->setDefault(true);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Edit5);
    setTabOrder(Edit5, BitBtn1);
    ui::connectHandler(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // Label1 must exist by now, since setCaption writes to it; the dialog starts in adding mode.
    setCaption(QString::fromUtf8("Новый товар"));
}

// BitBtn1Click compares this text exactly: any caption other than "Новый товар" means a change of
// the current row.
void TForm1::setCaption(const QString& caption)
{
    setWindowTitle(caption);
    Label1->setText(caption);
}

void TForm1::BitBtn1Click()
{
    clientdata::ClientDataSet& goods = dmdDMClient->cdsTovar;
    remote::AppServer server = dmdDMClient->MySocketConnection.appServer();
    if (windowTitle() == QString::fromUtf8("Новый товар")) {
        // Both numbers are converted before the call, so a conversion that throws sends nothing
        // and keeps the input.
        const std::int32_t price = core::strictTextToInt32(Edit4->text());
        const std::int32_t quantity = core::strictTextToInt32(Edit5->text());
        std::vector<core::Variant> args{byRef(std::int32_t{0}), byRef(Edit2->text()), byRef(Edit3->text()),
                                        byRef(price), byRef(quantity)};
        server.call(QStringLiteral("InsertTovar"), args);
        for (QLineEdit* e : {Edit2, Edit3, Edit4, Edit5})
            e->clear();
    } else {
        // Read before the list is closed below, while it still has a current row.
        const std::int32_t code = goods.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger();
        const std::int32_t price = core::strictTextToInt32(Edit4->text());
        const std::int32_t quantity = core::strictTextToInt32(Edit5->text());
        std::vector<core::Variant> args{byRef(code), byRef(Edit2->text()), byRef(Edit3->text()), byRef(price),
                                        byRef(quantity)};
        server.call(QStringLiteral("EditTovar"), args);
    }
    // Closing and opening fetches the rows anew. Hiding comes last, so an exception on the way
    // leaves the dialog open.
    goods.close();
    goods.open();
    hide();
}

} // namespace melnor
