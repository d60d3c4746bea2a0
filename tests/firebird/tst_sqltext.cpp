/*
 * Checks the two functions that read SQL as text: one turns named parameters into question marks
 * and returns their names, the other cuts a script into statements. QtTest runs a test once for
 * each row that its _data method adds, and the test fetches the columns by the names given there,
 * so names and types must agree on both sides. Most rows hold a colon or a terminator in a place
 * where it has no meaning, such as a literal or a comment. The last test feeds text in which such
 * a place is never closed.
 */
#include "firebird/Error.h"
#include "firebird/SqlText.h"

#include <QTest>

class TestSqlText : public QObject {
    Q_OBJECT

private slots:
    void positional_data();
    void positional();
    void splitScript_data();
    void splitScript();
    void unterminatedLiteral();
};

void TestSqlText::positional_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("names");

    // The nth name belongs to the nth question mark, so order and letter case matter: b_2 stays in
    // lower case. Spacing around a parameter is kept as written.
    QTest::newRow("update with old key") << QStringLiteral("UPDATE T SET A = :A, B=:b_2 WHERE K = :OLD_K")
                                         << QStringLiteral("UPDATE T SET A = ?, B=? WHERE K = ?")
                                         << QStringList{QStringLiteral("A"), QStringLiteral("b_2"),
                                                        QStringLiteral("OLD_K")};
    QTest::newRow("colon in literal stays")
        << QStringLiteral("SELECT ':X' FROM T WHERE A = :A") << QStringLiteral("SELECT ':X' FROM T WHERE A = ?")
        << QStringList{QStringLiteral("A")};
    QTest::newRow("doubled quote in literal")
        << QStringLiteral("SELECT 'it''s :X' FROM T WHERE A=:A") << QStringLiteral("SELECT 'it''s :X' FROM T WHERE A=?")
        << QStringList{QStringLiteral("A")};
    // The line comment ends at the line feed and the block comment at its closing mark, so :A
    // after both is code again.
    QTest::newRow("quoted name and comments")
        << QStringLiteral("SELECT \":N\" FROM T -- :C\nWHERE /* :D */ A = :A")
        << QStringLiteral("SELECT \":N\" FROM T -- :C\nWHERE /* :D */ A = ?") << QStringList{QStringLiteral("A")};
    QTest::newRow("Cyrillic text untouched")
        << QStringLiteral("SELECT * FROM T WHERE N = 'Болт: М8' AND K = :K")
        << QStringLiteral("SELECT * FROM T WHERE N = 'Болт: М8' AND K = ?") << QStringList{QStringLiteral("K")};
    // Before AS a colon marks a parameter; in the body it marks a block variable. So :N occurs
    // twice but is replaced and listed once.
    QTest::newRow("block variables are not parameters")
        << QStringLiteral("EXECUTE BLOCK (N INTEGER = :N) AS DECLARE I INTEGER = 0; BEGIN I = :N + :I; END")
        << QStringLiteral("EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 0; BEGIN I = :N + :I; END")
        << QStringList{QStringLiteral("N")};
    QTest::newRow("trigger body untouched")
        << QStringLiteral("CREATE TRIGGER T FOR A AS BEGIN NEW.X = :Y; END")
        << QStringLiteral("CREATE TRIGGER T FOR A AS BEGIN NEW.X = :Y; END") << QStringList{};
    QTest::newRow("no parameters") << QStringLiteral("SELECT 1 FROM RDB$DATABASE")
                                   << QStringLiteral("SELECT 1 FROM RDB$DATABASE") << QStringList{};
}

void TestSqlText::positional()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QFETCH(QStringList, names);
    const fb::PositionalSql result = fb::toPositional(sql);
    QCOMPARE(result.sql, expected);
    QCOMPARE(result.names, names);
}

void TestSqlText::splitScript_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");

    QTest::newRow("plain") << QStringLiteral("CREATE TABLE A (X INT);\n\nINSERT INTO A VALUES (1);")
                           << QStringList{QStringLiteral("CREATE TABLE A (X INT)"),
                                          QStringLiteral("INSERT INTO A VALUES (1)")};
    // A comment by itself makes no statement: the leading one is dropped and the trailing one adds
    // no entry.
    QTest::newRow("terminator in literal and comment")
        << QStringLiteral("-- a; b\nINSERT INTO A VALUES ('x;y'); /* c; */")
        << QStringList{QStringLiteral("INSERT INTO A VALUES ('x;y')")};
    // While ^ is the terminator, the semicolons in the trigger body split nothing. The SET TERM
    // lines steer the split and are not returned.
    QTest::newRow("set term") << QStringLiteral(
                                     "SET TERM ^ ;\nCREATE TRIGGER T FOR A AS BEGIN X = 1; END^\nSET TERM ; ^\nCOMMIT;")
                              << QStringList{QStringLiteral("CREATE TRIGGER T FOR A AS BEGIN X = 1; END"),
                                             QStringLiteral("COMMIT")};
    QTest::newRow("last statement without terminator")
        << QStringLiteral("SELECT 1 FROM RDB$DATABASE") << QStringList{QStringLiteral("SELECT 1 FROM RDB$DATABASE")};
}

void TestSqlText::splitScript()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    QCOMPARE(fb::splitScript(script), statements);
}

void TestSqlText::unterminatedLiteral()
{
    // Text that ends inside a literal or a comment must raise fb::Error, not yield a guessed
    // result.
    QVERIFY_THROWS_EXCEPTION(fb::Error, fb::toPositional(QStringLiteral("SELECT 'abc FROM T")));
    QVERIFY_THROWS_EXCEPTION(fb::Error, fb::splitScript(QStringLiteral("SELECT 1 /* open")));
}

QTEST_GUILESS_MAIN(TestSqlText)
#include "tst_sqltext.moc"
