/*
 * Narrows one of three lists by a criterion, an operator and a value, and fetches that list again
 * with the resulting filter. The targets table ties it together: openFor takes the title and
 * criterion texts from it, and BitBtn1Click finds the list again by comparing the title with the
 * same captions. Each criterion has its own operator box, while the single value field moves to
 * the row clicked. choice gathers the state of the controls for filterExpression.
 */
#include "untOtborSort.h"

#include "ui/ErrorHandler.h"
#include "ui/TextWidth.h"
#include "untDMClient.h"

#include <QStyle>

namespace melnor {

TForm2* Form2 = nullptr;

namespace {

// The order of criteria is the order of the rows, and choice passes on only the row's number, so
// moving a text here changes what the user reads but not the number sent.
struct TargetTexts {
    FilterTarget target;
    const char* caption;
    std::array<const char*, 5> criteria;
};

// The captions must differ from one another, because the title is the only record of which list
// the dialog is open for.
const TargetTexts targets[] = {
    {FilterTarget::Goods, "Отбор товары", {"Код", "Наименование", "Единица измерения", "Цена", "Количество"}},
    {FilterTarget::Sales,
     "Отбор продажи",
     {"Код товара", "Код клиента", "Документ продажи", "Сумма", "Дата(дд.мм.гггг)"}},
    {FilterTarget::Purchases,
     "Отбор закупки",
     {"Код товара", "Код поставщика", "Документ закупки", "Сумма", "Дата(дд.мм.гггг)"}},
};

// The return after the switch serves a value outside the enumerators. Without a default label,
// compilers can warn when a new enumerator has no case.
clientdata::ClientDataSet& dataSetOf(FilterTarget target)
{
    switch (target) {
    case FilterTarget::Goods: return dmdDMClient->cdsTovar;
    case FilterTarget::Sales: return dmdDMClient->cdsProdaji;
    case FilterTarget::Purchases: return dmdDMClient->cdsZakupki;
    }
    return dmdDMClient->cdsTovar;
}

} // namespace

// Members are initialised in order of declaration, so GroupBox1 must stay declared ahead of Edit1,
// which takes it as parent.
TForm2::TForm2(QWidget* parent)
    : QDialog(parent)
    , GroupBox1(new QGroupBox(QString::fromUtf8("Отбор"), this))
    , Edit1(new QLineEdit(GroupBox1))
    , BitBtn1(new QPushButton(QString::fromUtf8("Выполнить"), this))
{
    setObjectName(QStringLiteral("Form2"));
    QFont bold;
    bold.setBold(true);
    setFont(bold);
    // The buttons are made before the geometry is set, since the first one is needed to measure
    // the texts. Sharing one parent makes them exclusive: checking one unchecks the others.
    for (int i = 0; i < 5; ++i) {
        RadioButton[std::size_t(i)] = new QRadioButton(GroupBox1);
        RadioButton[std::size_t(i)]->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
    }
    // The criteria column holds the longest criterion of the three lists in the desktop's font; the
    // rest of the dialog moves over by what it widens.
    QStringList criteria;
    for (const TargetTexts& t : targets)
        for (const char* c : t.criteria)
            criteria << QString::fromUtf8(c);
    // With a measured width of 215, wider is 25: the dialog becomes 445 wide, the operator boxes
    // start at 231 and the value field at 301.
    const int wider = ui::widthForTexts(RadioButton[0], criteria, 190) - 190;
    setFixedSize(420 + wider, 280);
    GroupBox1->setGeometry(8, 8, 404 + wider, 214);
    for (int i = 0; i < 5; ++i) {
        RadioButton[std::size_t(i)]->setGeometry(12, 24 + i * 36, 190 + wider, 28);
        ComboBox[std::size_t(i)] = new QComboBox(GroupBox1);
        ComboBox[std::size_t(i)]->setObjectName(QStringLiteral("ComboBox%1").arg(i + 1));
        ComboBox[std::size_t(i)]->setEditable(true);
        ComboBox[std::size_t(i)]->setInsertPolicy(QComboBox::NoInsert); // the list holds its entries only
        ComboBox[std::size_t(i)]->setGeometry(206 + wider, 24 + i * 36, 64, 28);
        // The first three rows offer equality only; the last two, such as price and quantity for
        // goods, can also be compared by size.
        ComboBox[std::size_t(i)]->addItems(
            i < 3 ? QStringList{QStringLiteral("="), QStringLiteral("<>")}
                  : QStringList{QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"), QStringLiteral("<")});
        connect(RadioButton[std::size_t(i)], &QRadioButton::clicked, this, [this, i] { RadioButtonClick(i); });
    }
    // Start states: rows 2 and 3 with entry 0 selected; the others show "=" with nothing selected.
    for (int i : {0, 3, 4}) {
        // Index -1 also empties the edit text, so "=" has to be written after it. choice then
        // reports the text "=" with index -1 for such a row.
        ComboBox[std::size_t(i)]->setCurrentIndex(-1);
        ComboBox[std::size_t(i)]->setEditText(QStringLiteral("="));
    }
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(276 + wider, 24, 116, 28);
    QFont buttonFont = bold;
    buttonFont.setUnderline(true);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFont(buttonFont);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    const int buttonWidth = ui::widthForTexts(BitBtn1, {BitBtn1->text()}, 120);
    BitBtn1->setGeometry((width() - buttonWidth) / 2, 232, buttonWidth, 36);
    BitBtn1->setDefault(true);
    ui::connectHandler(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

// Edit1 and the boxes share GroupBox1 as parent, so the y value carries over directly: row 3 puts
// the field at 24 + 3 * 36 = 132.
void TForm2::RadioButtonClick(int row) { Edit1->move(Edit1->x(), ComboBox[std::size_t(row)]->y()); }

void TForm2::openFor(FilterTarget target)
{
    for (const TargetTexts& t : targets) {
        if (t.target != target)
            continue;
        setWindowTitle(QString::fromUtf8(t.caption));
        for (std::size_t i = 0; i < 5; ++i)
            RadioButton[i]->setText(QString::fromUtf8(t.criteria[i]));
    }
    show();
    raise();
    activateWindow();
}

// The criterion counts from 1, so the third button gives 3; with no button checked it keeps the
// default of FilterChoice. Text and index are both recorded because the boxes are editable and the
// text need not be a list entry.
FilterChoice TForm2::choice() const
{
    FilterChoice c;
    for (std::size_t i = 0; i < 5; ++i) {
        if (RadioButton[i]->isChecked())
            c.criterion = int(i) + 1;
        c.operators[i] = ComboBox[i]->currentText();
        c.selected[i] = ComboBox[i]->currentIndex();
    }
    c.value = Edit1->text();
    return c;
}

void TForm2::BitBtn1Click()
{
    const TargetTexts* target = nullptr;
    for (const TargetTexts& t : targets)
        if (windowTitle() == QString::fromUtf8(t.caption))
            target = &t;
    // The title matches no caption until openFor has run once; OK then does nothing.
    if (!target)
        return;
    clientdata::ClientDataSet& ds = dataSetOf(target->target);
    ds.close();
    // The old filter is switched off before its text is replaced, and filtering comes back on only
    // with the new expression in place.
    ds.setFiltered(false);
    ds.setFilter(filterExpression(target->target, choice()));
    ds.setFiltered(true);
    ds.open(); // fetched anew, then filtered; a refused expression leaves it closed and this open
    hide();
}

} // namespace melnor
