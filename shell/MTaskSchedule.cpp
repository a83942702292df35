#include "shell/MTaskSchedule.h"

#include "ZelnorVersion.h"
#include "platform/Text.h"
#include "platform/Translate.h"

namespace {
// `text` fit for an XML element's text or an attribute: & < > " ' as entities.
std::u16string xmlEscaped(const std::u16string& text)
{
    std::u16string out;
    for (const char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
} // namespace

std::u16string HourlyTaskName()
{
    return tr(u"Zelnor 定期的なメモリ開放");
}

std::vector<std::u16string> HourlyTaskNames()
{
    const UiLanguage now = CurrentUiLanguage();
    std::vector<std::u16string> names;
    for (const UiLanguage language : {UiLanguage::Japanese, UiLanguage::English}) {
        SetUiLanguage(language);
        names.push_back(HourlyTaskName());
    }
    SetUiLanguage(now);
    return names;
}

std::u16string HourlyTaskArguments(const HourlyTask& task)
{
    std::u16string arguments = u"/ABOVE=" + fromUtf8(std::to_string(task.threshold)) + u" /AUTO=1 --no-window";
    if (task.textfileDir && !task.textfileDir->empty()) {
        arguments += u" --textfile-dir=\"" + *task.textfileDir + u"\"";
    }
    return arguments;
}

std::u16string HourlyTaskDefinition(const HourlyTask& task)
{
    const std::u16string arguments = HourlyTaskArguments(task);
    const std::u16string description
        = tr(u"1 時間ごとに、メモリ使用量が %1 % 以上のときだけメモリを開放します: Zelnor.exe %2",
             {fromUtf8(std::to_string(task.threshold)), arguments});
    const std::u16string lines[] = {
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
        u"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">",
        u"  <RegistrationInfo>",
        u"    <Author>" + fromUtf8(ZELNOR_PRODUCT_NAME " " ZELNOR_VERSION_TEXT) + u"</Author>",
        u"    <Description>" + xmlEscaped(description) + u"</Description>",
        u"  </RegistrationInfo>",
        u"  <Triggers>",
        u"    <TimeTrigger>",
        u"      <Repetition><Interval>PT1H</Interval><StopAtDurationEnd>false</StopAtDurationEnd></Repetition>",
        u"      <StartBoundary>2026-01-01T00:00:00</StartBoundary>",
        // Hundreds of machines on one host do not all claim memory in the same minute.
        u"      <RandomDelay>PT15M</RandomDelay>",
        u"      <Enabled>true</Enabled>",
        u"    </TimeTrigger>",
        u"  </Triggers>",
        u"  <Principals>",
        u"    <Principal id=\"Author\">",
        u"      <UserId>S-1-5-18</UserId>",
        u"      <RunLevel>HighestAvailable</RunLevel>",
        u"    </Principal>",
        u"  </Principals>",
        u"  <Settings>",
        u"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
        u"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
        u"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>",
        u"    <StartWhenAvailable>true</StartWhenAvailable>",
        u"    <ExecutionTimeLimit>PT10M</ExecutionTimeLimit>",
        u"    <Priority>7</Priority>",
        u"    <Enabled>true</Enabled>",
        u"  </Settings>",
        u"  <Actions Context=\"Author\">",
        u"    <Exec>",
        u"      <Command>\"" + xmlEscaped(task.program) + u"\"</Command>",
        u"      <Arguments>" + xmlEscaped(arguments) + u"</Arguments>",
        u"    </Exec>",
        u"  </Actions>",
        u"</Task>",
    };
    std::u16string text;
    for (const std::u16string& line : lines) {
        text += line + u"\r\n";
    }
    return text;
}
