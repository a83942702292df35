// The reference for start-up time: a bare Qt window of the same size, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("BareQtWindow"));
    w.resize(181, 133);
    w.show();
    return QApplication::exec();
}
