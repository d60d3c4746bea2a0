#pragma once

// The history of one goods row: its stock moves from the journal, newest first, in a grid, and its
// stock over time in a chart. Made once and reused; each opening fetches the moves of the goods row it
// is given (the data module's cdsJournal). Modeless. UI thread only.

#include "ui/DataGrid.h"

#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#include <QWidget>

namespace melnor {

class TdmdDMClient;

class TfrmHistoryClient : public QWidget {
    Q_OBJECT

public:
    explicit TfrmHistoryClient(QWidget* parent = nullptr);
    // The grid takes the data module's journal once it exists.
    void bindDataSources(TdmdDMClient& dataModule);
    // Fetches the moves of the goods row and shows them; the window comes to the front. When the fetch
    // fails the window is hidden and the error passes on.
    void showFor(std::int32_t code, const QString& name);

    ui::DataGrid* DBGrid1;
    QChartView* Chart1;
    QLineSeries* Series1;    // the stock after each move, as steps
    QDateTimeAxis* AxisTime; // when
    QValueAxis* AxisStock;   // the stock

private:
    void openJournal(std::int32_t code);
    void fillChart();
    void fitColumns();
};

extern TfrmHistoryClient* frmHistoryClient; // set by MelnorProgram while it lives

} // namespace melnor
