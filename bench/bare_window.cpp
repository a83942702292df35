// The reference for start-up time: a bare Qt window of the same size with one
// Japanese label, nothing else.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("BareQtWindow"));
    w.resize(181, 133);
    auto* label = new QLabel(QStringLiteral("総物理メモリ = 24105.05MB"), &w);
    label->move(4, 8);
    w.show();
    return QApplication::exec();
}
