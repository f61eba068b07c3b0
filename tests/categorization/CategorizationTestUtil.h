/*
 * Builds the transactions the categorization tests run on. line makes one transaction and, when no
 * id is given, uses description|category as its id. lines turns (description, category) pairs into
 * a list with ids id0, id1, … in input order and an amount of -10. categoriesOf reads the
 * categories back so that a whole list can be checked in one comparison.
 */
#pragma once

#include "core/Transaction.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace testutil {

inline core::Transaction line(const QString& description, const QString& category, double amount = -10.0,
                              const QString& id = {})
{
    core::Transaction t;
    // Two default-id lines with the same pair get equal ids, so pass an explicit id whenever the
    // same description and category must stay apart.
    t.setId(id.isEmpty() ? description + u'|' + category : id)
        .setDescription(description)
        .setCategory(category)
        .setAmount(amount);
    return t;
}

// Lines from (description, category) pairs.
inline core::TransactionList lines(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    core::TransactionList list;
    int n = 0;
    for (const auto& [description, category] : rows) {
        list.append(
            line(QString::fromUtf8(description), QString::fromUtf8(category), -10.0, QStringLiteral("id%1").arg(n++)));
    }
    return list;
}

// The stored categories, in list order.
inline QStringList categoriesOf(const core::TransactionList& list)
{
    QStringList out;
    for (const auto& t : list) {
        out.append(t.category());
    }
    return out;
}

} // namespace testutil
