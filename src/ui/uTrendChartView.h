#pragma once
#include "files/uLabTrend.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;

// The trend window's chart, as the window uses it. The chart itself lives in a library of
// its own (uTrendChartLibrary.h), loaded when the first trend window opens: Qt Charts and
// the OpenGL libraries beneath it would otherwise be loaded with the program, a megabyte
// for a window that most days are never opened.
class TTrendChartView : public QWidget {
public:
    using QWidget::QWidget;

    // Draws the tests ARows of ATrend (the first one sets the unit); an empty list clears.
    virtual void Plot(const TLabTrend& ATrend, const QList<int>& ARows) = 0;
    // The drawn tests' names, in drawing order.
    virtual QStringList PlottedTests() const = 0;
    // The chart alone as a picture, at the screen's pixel ratio.
    virtual QImage Picture() const = 0;
    // The line above the chart that states the latest values (a stop in the tab order).
    virtual QLabel* LatestLine() const = 0;
};

// The library's one entry point: a new chart owned by AParent.
using TMakeTrendChart = TTrendChartView* (*)(QWidget* AParent);
inline constexpr char MakeTrendChartSymbol[] = "PictoportMakeTrendChart";
