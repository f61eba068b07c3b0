#pragma once

#include "core/Transaction.h"

#include <QString>

// The lines the crash test's child adds, one per save: line i is always the same, so any list it
// left behind can be checked line by line.
namespace crashtest {

inline constexpr qint64 kFirstDate = 1704085200000;   // 2024-01-01T05:00:00Z
inline constexpr qint64 kFirstBackup = 1735689600000; // 2025-01-01T00:00:00Z

inline core::Transaction line(int i)
{
    QString description;
    switch (i % 4) {
    case 0:
        description = QStringLiteral("Shop %1, Main St").arg(i);
        break;
    case 1:
        description = QStringLiteral("Say \"hi\" %1").arg(i);
        break;
    case 2:
        description = QStringLiteral("Two\nlines %1").arg(i);
        break;
    default:
        description = QStringLiteral("Plain %1").arg(i);
    }
    core::Transaction t;
    t.setId(QStringLiteral("id-%1").arg(i))
        .setDate(kFirstDate + i * 86400000LL)
        .setDescription(description)
        .setCategory(QStringLiteral("Food"))
        .setAmount(-(i + 0.25))
        .setInstitution(QStringLiteral("Chase"))
        .setDateAdded(kFirstDate);
    return t;
}

inline core::TransactionList lines(int count)
{
    core::TransactionList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        list.append(line(i));
    }
    return list;
}

} // namespace crashtest
