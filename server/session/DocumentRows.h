#pragma once

// What shipping and receiving differ in on the database: the table of the document rows and its
// columns, the flag's value for a processed row, the sign of the stock change, and the words that
// name a row for the storekeeper. Constant; thread-safe.

#include <QString>

namespace tarvik {

struct DocumentRows {
    QString table;     // PRODAJI, ZAKUPKI
    QString key;       // the row's code
    QString flag;      // the processed flag
    QString processed; // the flag's value once processed: "f", "t"
    QString document;  // the document number
    QString sign;      // of the stock change: "-", "+"
    QString rowName;   // "Строка продажи", "Строка закупки"
    QString done;      // "отгружена", "принята"

    // "Строка продажи N уже отгружена"
    QString alreadyProcessed(std::int32_t row) const;

    static const DocumentRows& sales();
    static const DocumentRows& purchases();
};

} // namespace tarvik
