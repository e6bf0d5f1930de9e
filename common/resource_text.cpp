#include "common/resource_text.h"

#include "common/language.h"

QString resourceText(unsigned id, const char *english)
{
    if (auto text = ResourceString(id))
        return QString::fromStdString(*text);
    return QString::fromUtf8(english);
}
