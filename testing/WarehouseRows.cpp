/*
 * Builds one SQL script that fills an empty schema with goods, then customers and suppliers, then
 * the purchases and sales that name them, and commits at the end. The goods come first because
 * documents refer to them by foreign key: a sale inserted before its goods would be refused. No
 * statement lists its columns, so the values must follow the schema's column order.
 */
#include "WarehouseRows.h"

// The highest goods code is 9, and the goods editor's test expects the row it adds to get code 10.
QString warehouseRows()
{
    // The processed mark differs by table: 't' for a received purchase, 'f' for a shipped sale,
    // NULL for a row still waiting in either. Sale 4 takes 250 of goods 6, so shipping it brings
    // that stock from 1500 to 1250; purchase 5 adds 40 to goods 7, from 64 to 104.
    return QString::fromUtf8(R"(
    INSERT INTO NOMENKLATURA VALUES (2, 'Болт М8х40 оцинкованный', 'шт', 4, 1200);
    INSERT INTO NOMENKLATURA VALUES (3, 'Болт М10х60 оцинкованный', 'шт', 7, 800);
    INSERT INTO NOMENKLATURA VALUES (4, 'Гайка М8 оцинкованная', 'шт', 1, 2500);
    INSERT INTO NOMENKLATURA VALUES (5, 'Шайба плоская М8', 'шт', 1, 3000);
    INSERT INTO NOMENKLATURA VALUES (6, 'Кабель ВВГнг 3х2,5', 'м', 98, 1500);
    INSERT INTO NOMENKLATURA VALUES (7, 'Автомат защитный 16 А', 'шт', 280, 64);
    INSERT INTO NOMENKLATURA VALUES (8, 'Розетка двойная с заземлением', 'шт', 210, 110);
    INSERT INTO NOMENKLATURA VALUES (9, 'Рулетка 5 м', 'шт', 260, 44);

    INSERT INTO CLIENTS VALUES (1, 'ООО «СтройДом»', 'г. Москва, ул. Строителей, д. 12', '4951234567', 'Иванов Сергей Петрович', 'zakaz@stroydom.ru');
    INSERT INTO CLIENTS VALUES (2, 'ИП Кузнецов А. В.', 'г. Тула, ул. Ленина, д. 45', '4872556677', 'Кузнецов Андрей Викторович', 'kuznetsov.av@mail.ru');
    INSERT INTO CLIENTS VALUES (3, 'ООО «ЭлектроМонтаж»', 'г. Москва, ул. Электродная, д. 2', '4957001122', 'Васильев Павел Андреевич', 'em@electromontazh.ru');

    INSERT INTO POSTAVSHIKI VALUES (1, 'ООО «Метиз-Центр»', 'г. Москва, ул. Заводская, д. 5', '4956667788', 'Григорьев Олег Викторович', 'sale@metiz-c.ru');
    INSERT INTO POSTAVSHIKI VALUES (2, 'ООО «ЭлектроСнаб»', 'г. Москва, ул. Автозаводская, д. 23', '4958884455', 'Киселёва Дарья Андреевна', 'zakaz@elsnab.ru');

    INSERT INTO ZAKUPKI VALUES (1, DATE '2026-11-02', 500, 1600, 2, 1, 'ПН-0001', 't');
    INSERT INTO ZAKUPKI VALUES (2, DATE '2026-11-02', 300, 1680, 3, 1, 'ПН-0001', 't');
    INSERT INTO ZAKUPKI VALUES (3, DATE '2026-11-02', 1000, 800, 4, 1, 'ПН-0001', 't');
    INSERT INTO ZAKUPKI VALUES (4, DATE '2026-11-02', 1000, 800, 5, 1, 'ПН-0001', 't');
    INSERT INTO ZAKUPKI VALUES (5, DATE '2026-12-08', 40, 8960, 7, 2, 'ПН-0002', NULL);
    INSERT INTO ZAKUPKI VALUES (6, DATE '2026-12-08', 60, 10080, 8, 2, 'ПН-0002', NULL);
    INSERT INTO ZAKUPKI VALUES (7, DATE '2026-12-17', 25, 2450, 6, 2, 'ПН-0003', NULL);

    INSERT INTO PRODAJI VALUES (1, 200, 800, 1, DATE '2026-11-18', 2, 'РН-0002', 'f');
    INSERT INTO PRODAJI VALUES (2, 400, 400, 1, DATE '2026-11-18', 4, 'РН-0002', 'f');
    INSERT INTO PRODAJI VALUES (3, 15, 60, 3, DATE '2026-11-10', 5, 'РН-0001', 'f');
    INSERT INTO PRODAJI VALUES (4, 250, 24500, 3, DATE '2026-12-03', 6, 'РН-0003', NULL);
    INSERT INTO PRODAJI VALUES (5, 12, 3360, 3, DATE '2026-12-03', 7, 'РН-0003', NULL);
    INSERT INTO PRODAJI VALUES (6, 30, 6300, 3, DATE '2026-12-03', 8, 'РН-0003', NULL);
    INSERT INTO PRODAJI VALUES (7, 24, 840, 2, DATE '2026-12-18', 3, 'РН-0004', NULL);

    COMMIT;
)");
}
