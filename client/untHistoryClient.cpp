#include "untHistoryClient.h"

#include "StockHistory.h"
#include "automation/Status.h"
#include "core/Error.h"
#include "untDMClient.h"

#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace melnor {

TfrmHistoryClient* frmHistoryClient = nullptr;

namespace {

// A tick step of 1, 2 or 5 times a power of ten, whole, for about five ticks over the range.
double tickStep(double range)
{
    const double rough = std::max(1.0, range / 5);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= rough)
            return m * power;
    return 10 * power;
}

} // namespace

TfrmHistoryClient::TfrmHistoryClient(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , DBGrid1(new ui::DataGrid(this))
    , Chart1(new QChartView(this))
    , Series1(new QLineSeries)
    , AxisTime(new QDateTimeAxis)
    , AxisStock(new QValueAxis)
{
    setObjectName(QStringLiteral("frmHistoryClient"));
    setWindowTitle(QString::fromUtf8("История движения"));
    resize(1120, 640);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setColumns({
        {QStringLiteral("MOVEDAT"), QString::fromUtf8("Дата и время"), 0},
        {QStringLiteral("CHANGEQTY"), QString::fromUtf8("Изменение"), 0},
        {QStringLiteral("STOCKAFTER"), QString::fromUtf8("Остаток"), 0},
        {QStringLiteral("CAUSE"), QString::fromUtf8("Причина"), 0},
        {QString(), QString::fromUtf8("Документ, строка"), 0},
        // Room for a usual host name and address; a longer one widens its column when it is shown.
        {QStringLiteral("SERVERHOST"), QString::fromUtf8("Сервер"), 140},
        {QStringLiteral("CLIENTADDRESS"), QString::fromUtf8("Адрес клиента"), 110},
        {QStringLiteral("DBUSER"), QString::fromUtf8("Пользователь БД"), 110},
    });
    DBGrid1->setCellText(1, journalChange);
    DBGrid1->setCellText(3, journalCause);
    DBGrid1->setCellText(4, journalDocument);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);

    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing);
    Chart1->setMinimumHeight(260);
    QChart* chart = Chart1->chart();
    chart->setTitle(QString::fromUtf8("Остаток на складе"));
    chart->legend()->hide();
    Series1->setName(QString::fromUtf8("Остаток"));
    Series1->setPointsVisible(true); // a goods row with one move is one point
    chart->addSeries(Series1);
    chart->addAxis(AxisTime, Qt::AlignBottom);
    chart->addAxis(AxisStock, Qt::AlignLeft);
    Series1->attachAxis(AxisTime);
    Series1->attachAxis(AxisStock);
    AxisStock->setLabelFormat(QStringLiteral("%d"));
    AxisStock->setTitleText(QString::fromUtf8("Остаток"));
    AxisStock->setTickType(QValueAxis::TicksDynamic);
    AxisStock->setTickAnchor(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(Chart1, 1);
}

void TfrmHistoryClient::bindDataSources(TdmdDMClient& dm) { DBGrid1->setDataSource(&dm.dsrJournal); }

void TfrmHistoryClient::showFor(std::int32_t code, const QString& name)
{
    try {
        openJournal(code);
    } catch (...) {
        hide(); // no other goods row's caption over an empty list
        throw;
    }
    setWindowTitle(QString::fromUtf8("История движения: %1 — %2").arg(code).arg(name));
    fillChart();
    show();
    raise();
    activateWindow();
    fitColumns();
}

void TfrmHistoryClient::openJournal(std::int32_t code)
{
    clientdata::ClientDataSet& journal = dmdDMClient->cdsJournal;
    journal.close();
    journal.setParams({{QStringLiteral("KODNOMENLATURA"), core::Variant(code)}});
    try {
        journal.open();
    } catch (const automation::ComError&) {
        // A server from before the journal has no such list: said in the storekeeper's words.
        if (!dmdDMClient->MySocketConnection.providerNames().contains(journal.providerName(), Qt::CaseInsensitive))
            throw core::Error(
                QString::fromUtf8("Сервер не ведёт историю движения товаров: его версия старше, чем у клиента"));
        throw;
    }
}

void TfrmHistoryClient::fillChart()
{
    const QList<QPointF> points = stockSteps(dmdDMClient->cdsJournal);
    Series1->replace(points);
    qreal first = points.isEmpty() ? static_cast<qreal>(QDateTime::currentMSecsSinceEpoch()) : points.first().x();
    qreal last = first, low = 0, high = 0; // the stock axis always holds 0
    for (const QPointF& p : points) {
        first = std::min(first, p.x());
        last = std::max(last, p.x());
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    // Room on both sides, so that the first and the last move are not on the frame.
    const qreal margin = std::max<qreal>((last - first) / 20, 30 * 1000);
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first - margin));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last + margin));
    AxisTime->setRange(from, to);
    const qint64 span = from.msecsTo(to);
    if (from.date() == to.date()) {
        AxisTime->setFormat(span < 30 * 60 * 1000 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
        AxisTime->setTitleText(QString::fromUtf8("Время, %1").arg(from.date().toString(QStringLiteral("dd.MM.yyyy"))));
    } else {
        AxisTime->setFormat(span < qint64{60} * 24 * 3600 * 1000 ? QStringLiteral("dd.MM hh:mm")
                                                                 : QStringLiteral("dd.MM.yyyy"));
        AxisTime->setTitleText(QString::fromUtf8("Дата и время"));
    }
    const double step = tickStep(high - low);
    AxisStock->setTickInterval(step);
    AxisStock->setRange(std::floor(low / step) * step, (std::floor(high / step) + 1) * step);
}

void TfrmHistoryClient::fitColumns()
{
    // The texts of the rows fetched decide, once the grid has its size: no cell is cut.
    for (int c = 0; c < DBGrid1->model()->columnCount(); ++c) {
        const int given = DBGrid1->columnWidth(c);
        DBGrid1->resizeColumnToContents(c);
        DBGrid1->setColumnWidth(c, std::max(given, DBGrid1->columnWidth(c)));
    }
}

} // namespace melnor
