/*
 * Clicks a button whose handler throws a core::Error and checks that the throw stops the handler,
 * that its text is recorded as a message each time, and that the second click still works.
 */
#include "core/Error.h"
#include "ui/ErrorHandler.h"
#include "ui/MessageBoxes.h"

#include <QPushButton>
#include <QTest>

class TestErrorHandler : public QObject {
    Q_OBJECT

private slots:
    void errorEndsTheHandlerAndIsShown();
};

void TestErrorHandler::errorEndsTheHandlerAndIsShown()
{
    ui::RecordingMessageBoxes boxes;
    ui::install(&boxes);
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Connect"), &window);
    QStringList steps;
    ui::connectHandler(button, &QPushButton::clicked, &window, [&] {
        steps << QStringLiteral("closed");
        throw core::Error(QStringLiteral("Cannot connect to 127.0.0.1:211: Connection refused"));
        steps << QStringLiteral("opened");
    });
    button->click();
    button->click(); // the program goes on
    // No "opened" may appear: the throw leaves the handler before that step, on both clicks.
    QCOMPARE(steps, (QStringList{QStringLiteral("closed"), QStringLiteral("closed")}));
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("Cannot connect to 127.0.0.1:211: Connection refused"),
                                         QStringLiteral("Cannot connect to 127.0.0.1:211: Connection refused")}));
    QVERIFY(boxes.shown[0].modal);
    QCOMPARE(boxes.shown[0].icon, ui::MessageBoxes::Icon::Stop);
    // boxes is a local, so its pointer is withdrawn before it goes out of scope.
    ui::install(nullptr);
}

QTEST_MAIN(TestErrorHandler)
#include "tst_errorhandler.moc"
