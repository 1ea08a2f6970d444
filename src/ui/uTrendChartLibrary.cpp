/*
 * Resolves the chart library's factory function on first use and calls it for each new chart.
 */
#include "ui/uTrendChartLibrary.h"

#include "ui/uTrendChartView.h"

#include <QCoreApplication>
#include <QLibrary>

namespace TrendChartLibrary {

namespace {

QString& ChosenFolder() {
    static QString folder;
    return folder;
}

} // namespace

QString Folder() {
    // An empty override means the default folder.
    if (!ChosenFolder().isEmpty())
        return ChosenFolder();
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath();
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/pictoport");
#endif
}

void SetFolder(const QString& AFolder) {
    ChosenFolder() = AFolder;
}

TTrendChartView* MakeChart(QWidget* AParent, QString& AError) {
    // Never unloaded: charts made from it may live until the program ends.
    static QLibrary library;
    static TMakeTrendChart make = nullptr;
    // Only success is remembered: after a failure the pointer stays null, so the next call reads
    // Folder() again and retries, while after a success a later SetFolder has no effect here.
    if (make == nullptr) {
        library.setFileName(Folder() + QStringLiteral("/pictoport-trendchart"));
        make = reinterpret_cast<TMakeTrendChart>(library.resolve(MakeTrendChartSymbol));
        if (make == nullptr) {
            AError = library.errorString();
            return nullptr;
        }
    }
    return make(AParent);
}

} // namespace TrendChartLibrary
