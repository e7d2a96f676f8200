#include "DateTimeText.h"

namespace {

bool isBlank(QChar c)
{
    return c.isSpace();
}

// The locale's long time format without its time-zone field: a log line carries local time,
// and a zone name there would only be noise. Brackets around the field and the blanks (and a
// comma) that only separated it go with it; quoted literal text is left alone.
QString withoutZone(const QString &format)
{
    QString out = format;
    bool quoted = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || out[i] != u't')
            continue;

        qsizetype begin = i;
        qsizetype end = i;
        while (end < out.size() && out[end] == u't')
            ++end;
        if (begin > 0 && end < out.size()
            && ((out[begin - 1] == u'(' && out[end] == u')')
                || (out[begin - 1] == u'[' && out[end] == u']'))) {
            --begin;
            ++end;
        }
        qsizetype left = begin;
        while (left > 0 && isBlank(out[left - 1]))
            --left;
        qsizetype right = end;
        while (right < out.size() && isBlank(out[right]))
            ++right;

        if (right == out.size()) {
            if (left > 0 && out[left - 1] == u',') {
                --left;
                while (left > 0 && isBlank(out[left - 1]))
                    --left;
            }
            out.remove(left, right - left);
            i = left - 1;
        } else if (left == 0) {
            out.remove(0, right);
            i = -1;
        } else if (left < begin || right > end) {
            out.replace(left, right - left, u' ');
            i = left;
        } else {
            out.remove(begin, end - begin);
            i = begin - 1;
        }
    }
    return out;
}

} // namespace

QString dateTimeText(const QDateTime &when, const QLocale &locale)
{
    const QString date = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
    const QTime time = when.time();
    // Whole seconds decide: a time stamp that shows 00:00:00 shows the date alone.
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    return date + u' ' + locale.toString(time, withoutZone(locale.timeFormat(QLocale::LongFormat)));
}
