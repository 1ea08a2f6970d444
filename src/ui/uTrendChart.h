#pragma once
#include "ui/uTrendChartView.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;
class QLabel;
class QLineSeries;

// The chart of the trend window: the chosen tests over time on a date axis, points joined
// by a line, the value of a point on hover, and the latest value of each stated above.
// Only tests that share one unit are drawn together; the rest are named in the note.
// Built into the chart library, which the program loads when a trend window first opens.
class TLabTrendChart : public TTrendChartView {
    Q_OBJECT
public:
    explicit TLabTrendChart(QWidget* AParent = nullptr);

    void Plot(const TLabTrend& ATrend, const QList<int>& ARows) override;
    QStringList PlottedTests() const override;
    QImage Picture() const override;
    QLabel* LatestLine() const override { return lblLatest; }

    QLabel* lblLatest = nullptr;
    QChartView* FView = nullptr;
    QChart* FChart = nullptr;

private:
    QDateTimeAxis* FAxisX = nullptr; // owned by the chart
    QValueAxis* FAxisY = nullptr;

    // The trend's chosen rows on the chart, and the lines above it.
    void Draw(const TLabTrend& ATrend, const QList<int>& ARows);
    void ShowPoint(const QLineSeries* ASeries, const QPointF& APoint, bool AState);

    // A drawn series and what its points say on hover, made only when hovered: the test
    // and the reports (shared copies, cheap), and the report of each point.
    struct TDrawn {
        const QLineSeries* Series;
        TLabTest Test;
        QList<TLabReport> Reports;
        QList<qsizetype> PointReports;
    };
    QList<TDrawn> FDrawn;
};
