#include "ui/uApplication.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

static void InitResources() {
    Q_INIT_RESOURCE(pictoport);
}

QIcon AppIcon() {
    // The resources live in a static library; make sure the linker keeps them.
    InitResources();
    // Read as PNG and nothing else: a reader left to find the format out loads every image
    // format plugin Qt has (SVG with its library, GIF, ICO, JPEG) before the window shows.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImageReader reader(QStringLiteral(":/icons/pictoport-%1.png").arg(size), "PNG");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Pictoport"));
    QApplication::setApplicationVersion(QStringLiteral(PICTOPORT_VERSION));
    QApplication::setOrganizationName(QStringLiteral("ScanlumeReceiver"));
    QApplication::setWindowIcon(AppIcon());
    // The notification-area icon never keeps the program alive: closing the window ends it.
    QApplication::setQuitOnLastWindowClosed(true);
}
