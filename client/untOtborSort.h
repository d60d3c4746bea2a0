#pragma once

// The filter dialog: one criterion, operator and value narrow the goods, sales or purchases list,
// whichever its caption names. Modeless, reused for the three lists, never reset; Return presses
// "Выполнить", Escape closes it. UI thread only.

#include "StorekeeperLogic.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace melnor {

class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    std::array<QRadioButton*, 5> RadioButton;
    std::array<QComboBox*, 5> ComboBox;
    QLineEdit* Edit1;
    QPushButton* BitBtn1;

    // Opening for a list: the captions of the dialog and of the five criteria, then shown.
    void openFor(FilterTarget target);
    void BitBtn1Click();
    FilterChoice choice() const;

private:
    void RadioButtonClick(int row);
};

extern TForm2* Form2;

} // namespace melnor
