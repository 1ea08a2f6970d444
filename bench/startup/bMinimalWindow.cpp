// The reference for the start-up benchmark: the least a Qt Widgets window with a list, a
// text box and a button can be.
//   bench_minimal_window [--size WxH] [--caption TEXT]
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString caption = QStringLiteral("OK");
    QSize size;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--caption")) {
            caption = args[i + 1];
        } else if (args[i] == QLatin1String("--size")) {
            const QStringList wh = args[i + 1].split(QLatin1Char('x'));
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        }
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QListWidget);
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QPushButton(caption));
    if (size.isValid())
        window.resize(size);
    window.show();
    return app.exec();
}
