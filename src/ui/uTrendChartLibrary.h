#pragma once
#include <QString>

class QWidget;
class TTrendChartView;

namespace TrendChartLibrary {

// A new chart owned by AParent, from the chart library, which is loaded at the first call
// and stays; nullptr, and in AError why, when it cannot be loaded (the window then shows
// its table without a chart).
TTrendChartView* MakeChart(QWidget* AParent, QString& AError);

// Where the library is looked for: beside the program on Windows, in ../lib/pictoport on
// Linux, where the build and the package put it. Tests, whose programs live elsewhere,
// name the folder themselves before the first chart is made.
QString Folder();
void SetFolder(const QString& AFolder);

} // namespace TrendChartLibrary
