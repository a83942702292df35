#include "ZelnorVersion.h"
#include "memory/AZelnor.h"
#include "platform/linux/LinuxPlatform.h"
#include "windows/frmSplash.h"
#include "windows/frmZelnor.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const QStringList arguments = LinuxPlatform::argumentsFrom(argc, argv);
    // --help and --version need neither a display nor the single-instance lock.
    if (const InfoRequest info = InfoRequested(arguments); info != InfoRequest::None) {
        std::fputs((info == InfoRequest::Help ? UsageText() : VersionText()).toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    LinuxPlatform linuxPlatform(arguments);
    setPlatform(&linuxPlatform);

    const auto display = LinuxPlatform::displayPlatform();
    if (!display) {
        // cron or a remote shell: the automatic mode runs without a window.
        frmZelnor::CheckInstanceAndSwitch();
        if (strAutoValue == QLatin1String("1")) {
            return frmSplash::RunWithoutWindow();
        }
        std::fputs("Zelnor: 画面（ディスプレイ）に接続できません。DISPLAY か WAYLAND_DISPLAY を設定してください。\n"
                   "画面なしでメモリを開放するには /AUTO=1 を付けて起動します。\n"
                   "Zelnor: cannot open a display; set DISPLAY or WAYLAND_DISPLAY, or run with /AUTO=1.\n",
                   stderr);
        return 2;
    }

    // The displays that answered, so Qt never tries one that is gone.
    std::vector<char*> qtArgs(argv, argv + argc);
    std::string platformOption = "-platform";
    std::string platformName = *display;
    qtArgs.insert(qtArgs.begin() + 1, {platformOption.data(), platformName.data()});
    qtArgs.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgs.size()) - 1;
    LinuxPlatform::installFatalHandler();
    QApplication app(qtArgc, qtArgs.data());
    QApplication::setApplicationName(QStringLiteral(ZELNOR_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZELNOR_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral(ZELNOR_APP_ID));
    QIcon icon;
    for (const char* size : {"16", "32", "48"}) {
        icon.addFile(QStringLiteral(":/icons/zelnor-%1.png").arg(QLatin1String(size)));
    }
    QApplication::setWindowIcon(icon);

    frmZelnor window;
    window.Form_Load();
    window.show();
    return QApplication::exec();
}
