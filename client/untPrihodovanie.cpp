/*
 * Supplies the receiving dialog as plain configuration: one aggregate handed to the DocumentDialog
 * base names the purchase fields, the two server operations, the grid columns and the texts of the
 * printed waybill. The class adds no behaviour of its own; the storekeeper window enters it
 * through the base's gatherAndShow on Form4. Field and operation names are plain strings, so the
 * compiler does not notice a misspelt one.
 */
#include "untPrihodovanie.h"

namespace melnor {

TForm4* Form4 = nullptr;

// The processed value 't' is the same one the schema upgrade looks for in ZAKUPKINASKLADE when it
// counts received purchases, so the two have to change together. C++ wants designated initialisers
// in the order the members are declared; a setting moved out of that order does not compile.
TForm4::TForm4(QWidget* parent)
    : DocumentDialog(
          {
              .caption = QString::fromUtf8("Приходование товара"),
              .title = QString::fromUtf8("Принять на склад"),
              .documentLabel = QString::fromUtf8("Документ"),
              .buttonCaption = QString::fromUtf8("Приходовать"),
              .documentField = QStringLiteral("DOCUMENTZAKUPKI"),
              .keyField = QStringLiteral("KODZAKUPKI"),
              .flagField = QStringLiteral("ZAKUPKINASKLADE"),
              .processed = QStringLiteral("t"),
              .alreadyMessage = QString::fromUtf8("Товары по документу уже приняты"),
              .operation = QStringLiteral("PrinyatTovar"),
              .documentOperation = QStringLiteral("PrinyatDokument"),
              // The flag in view: the document's column gives up what the dates took.
              .columns = columns({{"Tovar", "Товар", 250},
                                  {"Postavshik", "Поставщик", 232},
                                  {"DATAOPERATION", "Дата", 0},
                                  {"KOLICHESTVO", "Количество", 0},
                                  {"SUMMA", "Сумма", 60},
                                  {"DOCUMENTZAKUPKI", "Документ", 120},
                                  {"ZAKUPKINASKLADE", "Принят", 0}}),
              .paper =
                  {
                      .heading = QString::fromUtf8("Приходная накладная"),
                      .partyLabel = QString::fromUtf8("Поставщик"),
                      .partyField = QStringLiteral("Postavshik"),
                      .goodsField = QStringLiteral("Tovar"),
                      .processedText = QString::fromUtf8("Принят на склад"),
                      .waitingText = QString::fromUtf8("Не принят на склад"),
                      .signatures = {QString::fromUtf8("Сдал"), QString::fromUtf8("Принял")},
                  },
              .editableGrid = true,
              .orderByDocument = false,
          },
          parent)
{
    setObjectName(QStringLiteral("Form4"));
}

} // namespace melnor
