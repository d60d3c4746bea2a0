#pragma once

// The goods editor: adds or changes a goods row, as its caption says. Modeless and reused; the code
// of the row changed is the goods list's current row at OK time. Return presses OK; Escape closes it, as
// its close box does. UI thread only.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace melnor {

class TForm1 : public QDialog {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5;
    QPushButton* BitBtn1;

    void setCaption(const QString& caption);
    void BitBtn1Click();
};

extern TForm1* Form1;

} // namespace melnor
