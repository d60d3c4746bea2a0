/*
 * Checks the rule by which a file holding a secret is accepted or refused, using temporary files
 * with real modes and owners. privateFileProblem() names what is wrong, or returns an empty text,
 * and readPrivateFile() must agree with it: it returns the contents of an accepted file and
 * otherwise throws that same problem behind the caller's label. Files that are missing or not
 * regular are covered apart from the table.
 */
#include "core/Error.h"
#include "core/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The number appears again in the expected problem text in cases_data(), so the two must change
// together.
constexpr uid_t someoneElse = 12345;

} // namespace

// The secret files' rule, case by case, on real files.
class TestPrivateFile : public QObject {
    Q_OBJECT

private slots:
    void cases_data();
    void cases();
    void missingFilesAndPipesAreRefused();
};

void TestPrivateFile::cases_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("owned");      // by the user running the test; else by someone else
    QTest::addColumn<QString>("problem"); // the start of the problem; empty: taken
    QTest::newRow("private") << 0600 << 0700 << true << QString();
    QTest::newRow("read-only for its owner") << 0400 << 0700 << true << QString();
    QTest::newRow("others may read") << 0604 << 0700 << true << QStringLiteral("can be read by group or others");
    QTest::newRow("others may write") << 0602 << 0700 << true << QStringLiteral("can be written by group or others");
    QTest::newRow("group may write") << 0620 << 0700 << true << QStringLiteral("can be written by group or others");
    // The file's own mode is fine here, but whoever may write to a folder can rename or replace
    // the files in it. The sticky bit in the next case limits that to the owners, so the folder is
    // accepted.
    QTest::newRow("a folder others can write") << 0600 << 0777 << true << QStringLiteral("lies in the folder");
    QTest::newRow("a sticky folder, as /tmp") << 0600 << 01777 << true << QString();
    QTest::newRow("another user's") << 0600 << 0700 << false << QStringLiteral("belongs to the user 12345");
    QTest::newRow("group may read") << 0640 << 0700 << true << QStringLiteral("can be read by group or others");
}

void TestPrivateFile::cases()
{
    QFETCH(int, mode);
    QFETCH(int, folderMode);
    QFETCH(bool, owned);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("keys"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/secret.key");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();
    // Set explicitly, because the mode of a newly created file depends on the umask. It comes
    // after the writing, as mode 0400 would stop an ordinary user from opening the file to write.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(folderMode)), 0);
    // Root in a user namespace of its own may have no other user to give it to.
    if (!owned && ::chown(QFile::encodeName(path).constData(), someoneElse, static_cast<gid_t>(-1)) != 0)
        QSKIP("no other user to give the file to here");

    const QString found = core::privateFileProblem(path);
    QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.startsWith(problem), qPrintable(found));
    try {
        // Reached without an exception only if the file was read, which the next line allows only
        // for cases that expect no problem.
        QCOMPARE(core::readPrivateFile(path, QStringLiteral("The key")), QByteArray("secret"));
        QVERIFY2(problem.isEmpty(), "a file with a problem was read");
    } catch (const core::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("The key ") + found);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// Neither a missing file nor a named pipe (which would hold up a reader) passes.
void TestPrivateFile::missingFilesAndPipesAreRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.key"));
    // The first 16 characters are the fixed part; the reason that follows is left out of the
    // comparison.
    QCOMPARE(core::privateFileProblem(path).left(16), QStringLiteral("cannot be read: "));
    QVERIFY_THROWS_EXCEPTION(core::Error, core::readPrivateFile(path, QStringLiteral("The key")));
    QFile fifo(dir.filePath(QStringLiteral("pipe")));
    // Mode 0600 would suit a regular file, so the refusal must come from the file's type alone.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo.fileName()).constData(), 0600), 0);
    QCOMPARE(core::privateFileProblem(fifo.fileName()), QStringLiteral("is not a regular file"));
    QVERIFY_THROWS_EXCEPTION(core::Error, core::readPrivateFile(fifo.fileName(), QStringLiteral("The key")));
}

QTEST_GUILESS_MAIN(TestPrivateFile)
#include "tst_privatefile.moc"
