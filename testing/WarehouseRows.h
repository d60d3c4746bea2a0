#pragma once

// A small warehouse of the tests' own, so that no test depends on the demo data. What the tests count
// on, in the order the rows are read:
// - goods 2 to 9 (eight rows): 2 and 3 named "Болт ..."; prices above 100 for 7, 8 and 9 only; 9 is
//   in no document; 6, 7, 8 have stocks of 1500, 64, 110;
// - customers 1 to 3; suppliers 1 ("ООО «Метиз-Центр»") and 2;
// - purchases 1 to 4: ПН-0001, received, supplier 1, the first of goods 2 with a quantity of 500;
//   5 and 6: ПН-0002, waiting; 7: ПН-0003, waiting, goods 6, a quantity of 25;
// - sales in four documents, listed out of order: 1 and 2 РН-0002 and 3 РН-0001, shipped; 4, 5, 6
//   РН-0003, waiting, goods 6, 7, 8 with quantities 250, 12, 30; 7 РН-0004, waiting, the one row of
//   customer 2.

#include <QString>

// The script that inserts them and commits.
QString warehouseRows();
