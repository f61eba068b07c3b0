#include "core/Transaction.h"

#include <QSharedData>
#include <QVarLengthArray>

#include <array>
#include <cmath>

namespace core {

namespace {
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "id",    "date", "description",   "category",           "amount",   "account", "accountNumber",
    "institution", "month", "week", "transactionId", "accountDescription", "dateAdded",
};

// Index of a text field in TransactionData::texts.
constexpr std::array<int, kFieldCount> kTextSlot = {0, -1, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, -1};
constexpr int kTextFieldCount = 10;

const QString& emptyText()
{
    static const QString empty;
    return empty;
}
} // namespace

class TransactionData : public QSharedData
{
public:
    std::array<QString, kTextFieldCount> texts;
    qint64 date = 0;
    qint64 dateAdded = 0;
    double amount = 0;
    // Member order: codes below kFieldCount are fields, the rest index `extras`.
    QVarLengthArray<quint8, 14> order;
    quint16 present = 0; // bit per Field
    QList<Transaction::Extra> extras;
};

QLatin1StringView fieldName(Field field)
{
    const auto name = kFieldNames[static_cast<size_t>(field)];
    return QLatin1StringView(name.data(), static_cast<qsizetype>(name.size()));
}

std::optional<Field> fieldFromName(std::string_view name)
{
    // Called for every member of every stored line: look only at names of the right length.
    static const auto byLength = [] {
        std::array<std::array<qint8, kFieldCount + 1>, 20> table{};
        for (auto& row : table) {
            row.fill(-1);
        }
        std::array<int, 20> used{};
        for (size_t i = 0; i < kFieldNames.size(); ++i) {
            const size_t length = kFieldNames[i].size();
            table[length][static_cast<size_t>(used[length]++)] = static_cast<qint8>(i);
        }
        return table;
    }();
    if (name.size() >= byLength.size()) {
        return std::nullopt;
    }
    for (const qint8 index : byLength[name.size()]) {
        if (index < 0) {
            break;
        }
        if (kFieldNames[static_cast<size_t>(index)] == name) {
            return static_cast<Field>(index);
        }
    }
    return std::nullopt;
}

bool isTextField(Field field)
{
    return kTextSlot[static_cast<size_t>(field)] >= 0;
}

Transaction::Transaction() : d(new TransactionData) {}
Transaction::Transaction(const Transaction&) = default;
Transaction::Transaction(Transaction&&) noexcept = default;
Transaction& Transaction::operator=(const Transaction&) = default;
Transaction& Transaction::operator=(Transaction&&) noexcept = default;
Transaction::~Transaction() = default;

bool Transaction::has(Field field) const
{
    return d->present & (1u << static_cast<unsigned>(field));
}

qint64 Transaction::date() const
{
    return d->date;
}

double Transaction::amount() const
{
    return d->amount;
}

qint64 Transaction::dateAdded() const
{
    return d->dateAdded;
}

const QString& Transaction::text(Field field) const
{
    const int slot = kTextSlot[static_cast<size_t>(field)];
    Q_ASSERT(slot >= 0);
    return slot >= 0 ? d->texts[static_cast<size_t>(slot)] : emptyText();
}

void Transaction::markSet(quint8 code)
{
    if (code < kFieldCount) {
        const auto bit = static_cast<quint16>(1u << code);
        if (!(d->present & bit)) {
            d->present |= bit;
            d->order.append(code);
        }
    } else {
        d->order.append(code);
    }
}

Transaction& Transaction::setText(Field field, const QString& value)
{
    const int slot = kTextSlot[static_cast<size_t>(field)];
    Q_ASSERT(slot >= 0);
    if (slot >= 0) {
        d->texts[static_cast<size_t>(slot)] = value;
        markSet(static_cast<quint8>(field));
    }
    return *this;
}

Transaction& Transaction::setDate(qint64 ms)
{
    d->date = ms;
    markSet(static_cast<quint8>(Field::Date));
    return *this;
}

Transaction& Transaction::setAmount(double amount)
{
    d->amount = amount;
    markSet(static_cast<quint8>(Field::Amount));
    return *this;
}

Transaction& Transaction::setDateAdded(qint64 ms)
{
    d->dateAdded = ms;
    markSet(static_cast<quint8>(Field::DateAdded));
    return *this;
}

Transaction& Transaction::setExtra(const QString& name, const QByteArray& json)
{
    for (auto& extra : d->extras) {
        if (extra.name == name) {
            extra.json = json;
            return *this;
        }
    }
    // Codes are one byte; a record with more unknown members than fit keeps the first ones.
    if (kFieldCount + d->extras.size() > 255) {
        return *this;
    }
    d->extras.append({name, json});
    markSet(static_cast<quint8>(kFieldCount + d->extras.size() - 1));
    return *this;
}

void Transaction::merge(const Transaction& changes)
{
    for (const quint8 code : changes.d->order) {
        if (code >= kFieldCount) {
            const Extra& extra = changes.d->extras[code - kFieldCount];
            setExtra(extra.name, extra.json);
            continue;
        }
        const auto field = static_cast<Field>(code);
        switch (field) {
        case Field::Date:
            setDate(changes.date());
            break;
        case Field::Amount:
            setAmount(changes.amount());
            break;
        case Field::DateAdded:
            setDateAdded(changes.dateAdded());
            break;
        default:
            setText(field, changes.text(field));
            break;
        }
    }
}

int Transaction::memberCount() const
{
    return static_cast<int>(d->order.size());
}

Transaction::Member Transaction::member(int index) const
{
    const quint8 code = d->order[index];
    if (code < kFieldCount) {
        return {static_cast<Field>(code), -1};
    }
    return {std::nullopt, code - kFieldCount};
}

const QList<Transaction::Extra>& Transaction::extras() const
{
    return d->extras;
}

bool Transaction::operator==(const Transaction& other) const
{
    if (d == other.d) {
        return true;
    }
    if (d->order != other.d->order || d->extras != other.d->extras) {
        return false;
    }
    for (const quint8 code : d->order) {
        if (code >= kFieldCount) {
            continue;
        }
        switch (static_cast<Field>(code)) {
        case Field::Date:
            if (d->date != other.d->date) {
                return false;
            }
            break;
        case Field::Amount:
            // NaN compares as itself; -0 equals 0, as it does once stored.
            if (d->amount != other.d->amount && !(std::isnan(d->amount) && std::isnan(other.d->amount))) {
                return false;
            }
            break;
        case Field::DateAdded:
            if (d->dateAdded != other.d->dateAdded) {
                return false;
            }
            break;
        default:
            if (text(static_cast<Field>(code)) != other.text(static_cast<Field>(code))) {
                return false;
            }
        }
    }
    return true;
}

} // namespace core
