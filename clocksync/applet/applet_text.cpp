#include "clocksync/applet/applet_text.h"

#include "clocksync/engine/messages.h"
#include "common/resource_text.h"

#include <vector>

namespace kavtec::lcs {

QString tableText(unsigned id) { return QString::fromStdString(loadString(id)); }

QString controlText(unsigned id, const char *english) { return resourceText(id, english); }

QString formatText(const QString &format, std::initializer_list<FormatArgument> arguments)
{
    std::vector<FormatArgument> args(arguments);
    size_t next = 0;
    QString out;
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < format.size() && format[j] == 'l')
            ++j;
        if (j >= format.size()) {
            out += format.mid(i);
            break;
        }
        const QChar conversion = format[j];
        const bool numeric = conversion == 'd' || conversion == 'u' || conversion == 'x' || conversion == 'i';
        const bool text = conversion == 's';
        if ((!numeric && !text) || next >= args.size()
            || (numeric && !std::holds_alternative<long long>(args[next]))
            || (text && !std::holds_alternative<QString>(args[next]))) {
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (text)
            out += std::get<QString>(args[next]);
        else if (conversion == 'x')
            out += QString::number(qulonglong(std::get<long long>(args[next])), 16);
        else
            out += QString::number(std::get<long long>(args[next]));
        ++next;
        i = j;
    }
    return out;
}

} // namespace kavtec::lcs
