/*
 * Sets up the shipping dialog for sales rows: the constructor passes one aggregate of field names,
 * server operations, columns and waybill texts to the DocumentDialog base, which does the work
 * once the storekeeper window calls gatherAndShow on Form3. Unlike the receiving dialog, it asks
 * for rows ordered by document and a grid that cannot be edited.
 */
#include "untVudacha.h"

namespace melnor {

TForm3* Form3 = nullptr;

// The processed value is 'f' here, where purchases use 't'. The schema upgrade reads
// PRODAJINASKLADE the same way: a sales row with 'f' has left the warehouse. With 't' in its
// place, waiting rows would pass for shipped ones and shipped rows for waiting ones.
TForm3::TForm3(QWidget* parent)
    : DocumentDialog(
          {
              .caption = QString::fromUtf8("Выдача товара"),
              .title = QString::fromUtf8("Выдача товара клиенту"),
              .documentLabel = QString::fromUtf8("Документ продажи"),
              .buttonCaption = QString::fromUtf8("Выдать со склада"),
              .documentField = QStringLiteral("DOCUMENTPRODAJI"),
              .keyField = QStringLiteral("KODPRODAJI"),
              .flagField = QStringLiteral("PRODAJINASKLADE"),
              .processed = QStringLiteral("f"),
              .alreadyMessage = QString::fromUtf8("Товары по документу уже отгружены"),
              .operation = QStringLiteral("OtdatTovar"),
              .documentOperation = QStringLiteral("OtdatDokument"),
              // The flag in view: the document's and quantity's columns give up what the dates took.
              .columns = columns({{"Client", "Клиент", 250},
                                  {"Nomenklatura", "Товар", 250},
                                  {"KOLICHESTVO", "Количество", 100},
                                  {"SUMMA", "Сумма", 0},
                                  {"DATAOPERATION", "Дата", 64},
                                  {"DOCUMENTPRODAJI", "Документ", 110},
                                  {"PRODAJINASKLADE", "Отгружен", 64}}),
              .paper =
                  {
                      .heading = QString::fromUtf8("Расходная накладная"),
                      .partyLabel = QString::fromUtf8("Получатель"),
                      .partyField = QStringLiteral("Client"),
                      .goodsField = QStringLiteral("Nomenklatura"),
                      .processedText = QString::fromUtf8("Отгружен со склада"),
                      .waitingText = QString::fromUtf8("Не отгружен со склада"),
                      .signatures = {QString::fromUtf8("Отпустил"), QString::fromUtf8("Получил")},
                  },
              .editableGrid = false,
              .orderByDocument = true,
          },
          parent)
{
    setObjectName(QStringLiteral("Form3"));
}

} // namespace melnor
