/*
 * Shows a small fixed-size window with four bold captions, then hides it and brings up the login
 * window. The constructor builds the labels, starts the timer and places the window; the timer's
 * handler makes the change-over. Hiding a widget sends no close event, so the change-over itself
 * does not emit closed().
 */
#include "untStartFormClient.h"

#include "ui/Fonts.h"
#include "untEnterClient.h"

#include <QCloseEvent>

namespace melnor {

TfrmStartFormClient* frmStartFormClient = nullptr;

namespace {

// The parent owns the label. Sizes are in pixels, and adjustSize comes last because it measures
// the text in the font set above.
QLabel* label(QWidget* parent, const char* name, const QString& text, const QString& family, int pixels, QPoint at)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = ui::face(family);
    f.setPixelSize(pixels);
    f.setBold(true);
    l->setFont(f);
    l->move(at);
    l->adjustSize();
    return l;
}

} // namespace

TfrmStartFormClient::TfrmStartFormClient(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , Label1(label(this, "Label1", QStringLiteral("ORVIX"), QStringLiteral("Arial Narrow"), 107, {196, 80}))
    , Label2(label(this, "Label2", QStringLiteral("project"), QStringLiteral("MS Sans Serif"), 32, {232, 200}))
    , Label3(label(this, "Label3", QString::fromUtf8("Складской учёт: сервер Tarvik и клиент Melnor"),
                   QStringLiteral("MS Sans Serif"), 19, {56, 24}))
    , Label4(label(this, "Label4", QString::fromUtf8("Москва, 2026"), QStringLiteral("MS Sans Serif"), 16, {200, 264}))
    , tmrStart(new QTimer(this))
{
    setObjectName(QStringLiteral("frmStartFormClient"));
    setFixedSize(568, 311);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::lightGray);
    setPalette(p);
    // Replaces the size label() measured: in a box 460 wide the long text can wrap and stay
    // centred.
    Label3->setGeometry(56, 24, 460, 48);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setWordWrap(true);
    tmrStart->setObjectName(QStringLiteral("tmrStart"));
    tmrStart->setInterval(1000);
    connect(tmrStart, &QTimer::timeout, this, &TfrmStartFormClient::tmrStartTimer);
    tmrStart->start();
    FormCreate();
}

void TfrmStartFormClient::FormCreate() { move(200, 200); }

void TfrmStartFormClient::tmrStartTimer()
{
    // A QTimer repeats by default; left running, it would show the login window again every
    // second.
    tmrStart->stop();
    hide();
    frmEnterClient->repaint();
    frmEnterClient->show();
}

void TfrmStartFormClient::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit closed();
}

} // namespace melnor
