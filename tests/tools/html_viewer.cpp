// A stand-in browser for trying the help command on a machine without one:
// shows the HTML file (or address) it is given in a window of its own.
#include <QApplication>
#include <QTextBrowser>
#include <QUrl>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextBrowser view;
    view.setWindowTitle(QStringLiteral("stand-in browser"));
    view.resize(720, 560);
    if (argc > 1) {
        const QUrl url = QUrl::fromUserInput(QString::fromLocal8Bit(argv[1]));
        view.setSource(url, QTextDocument::HtmlResource);
        view.setWindowTitle(url.toString() + QStringLiteral(" — stand-in browser"));
    }
    view.show();
    return QApplication::exec();
}
