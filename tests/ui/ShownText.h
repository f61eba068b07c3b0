#pragma once

#include <QAbstractButton>
#include <QString>

// The text a button draws: Qt reads "&&" as one "&" and drops a single "&" as the mark of a
// shortcut letter. A name from the user's data must come out of this unchanged.
inline QString shownText(const QAbstractButton* button)
{
    const QString text = button->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                shown += u'&';
                ++i;
            }
            continue;
        }
        shown += text[i];
    }
    return shown;
}
