#include "core/Transaction.h"

#include <QSharedData>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace core {

namespace {
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "id",    "date", "description",   "category",           "amount",    "account", "accountNumber", "institution",
    "month", "week", "transactionId", "accountDescription", "dateAdded",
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

// A record's values. Records rarely carry more than half of the ten text fields, and a statement
// makes them by the hundred thousand, so only the texts that are set are kept: in an array that
// follows the object in the same allocation, reached through `slot`. Extras are rarer still and
// live apart.
class TransactionData : public QSharedData
{
public:
    static TransactionData* create(int capacity)
    {
        return new (::operator new(allocationSize(capacity))) TransactionData(capacity);
    }
    // A copy of `other` with room for `capacity` texts.
    static TransactionData* copy(const TransactionData& other, int capacity)
    {
        auto* d = withValuesOf(other, capacity);
        for (int i = 0; i < other.textCount; ++i) {
            new (d->texts() + i) QString(other.texts()[i]);
        }
        d->textCount = other.textCount;
        return d;
    }
    // The same for a record about to be dropped: its texts are moved, not shared.
    static TransactionData* takeOver(TransactionData& other, int capacity)
    {
        auto* d = withValuesOf(other, capacity);
        for (int i = 0; i < other.textCount; ++i) {
            new (d->texts() + i) QString(std::move(other.texts()[i]));
        }
        d->textCount = other.textCount;
        return d;
    }

    TransactionData(const TransactionData&) = delete;
    TransactionData& operator=(const TransactionData&) = delete;
    ~TransactionData()
    {
        for (int i = 0; i < textCount; ++i) {
            texts()[i].~QString();
        }
    }
    static void operator delete(void* p) { ::operator delete(p); }

    QString* texts() { return reinterpret_cast<QString*>(this + 1); }
    const QString* texts() const { return reinterpret_cast<const QString*>(this + 1); }

    // Member order: codes below kFieldCount are fields, the rest index the extras. Without extras
    // a record has at most one member per field and the order fits `order`; the first extra moves
    // it to `rare`.
    struct Rare
    {
        QList<Transaction::Extra> extras;
        std::vector<quint8> order;
    };

    const quint8* orderData() const { return rare ? rare->order.data() : order.data(); }
    int orderLength() const { return rare ? static_cast<int>(rare->order.size()) : orderSize; }

    quint16 present = 0; // bit per Field
    quint8 textCount = 0;
    quint8 textCapacity = 0;
    quint8 orderSize = 0;
    std::array<quint8, kFieldCount> order{};
    std::array<qint8, kTextFieldCount> slot; // index into texts(), -1 when the field is absent
    qint64 date = 0;
    qint64 dateAdded = 0;
    double amount = 0;
    std::unique_ptr<Rare> rare;

private:
    explicit TransactionData(int capacity)
        : textCapacity(static_cast<quint8>(capacity))
    {
        slot.fill(-1);
    }
    static TransactionData* withValuesOf(const TransactionData& other, int capacity)
    {
        auto* d = create(std::max(capacity, int(other.textCount)));
        d->present = other.present;
        d->orderSize = other.orderSize;
        d->order = other.order;
        d->slot = other.slot;
        d->date = other.date;
        d->dateAdded = other.dateAdded;
        d->amount = other.amount;
        if (other.rare) {
            d->rare = std::make_unique<Rare>(*other.rare);
        }
        return d;
    }
    static size_t allocationSize(int capacity)
    {
        return sizeof(TransactionData) + static_cast<size_t>(capacity) * sizeof(QString);
    }
};
static_assert(sizeof(TransactionData) % alignof(QString) == 0);

} // namespace core

template <> core::TransactionData* QSharedDataPointer<core::TransactionData>::clone()
{
    return core::TransactionData::copy(*d, d->textCount);
}

namespace core {

namespace {
// Room for the texts of a new record. Records made one after the other tend to have the same
// fields (the lines of one statement, the stored list), so once a record outgrows its room, the
// records its thread makes after it start with room for every text field; only that one record
// pays for moving its texts.
constexpr int kInitialTextCapacity = 5;
thread_local int t_textCapacity = kInitialTextCapacity;

const QList<Transaction::Extra>& noExtras()
{
    static const QList<Transaction::Extra> none;
    return none;
}
} // namespace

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

bool isRepeatingField(Field field)
{
    switch (field) {
    case Field::Category:
    case Field::Account:
    case Field::AccountNumber:
    case Field::Institution:
    case Field::Month:
    case Field::Week:
    case Field::AccountDescription:
        return true;
    default:
        return false;
    }
}

Transaction::Transaction()
    : d(TransactionData::create(t_textCapacity))
{
}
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
    if (slot < 0) {
        return emptyText();
    }
    const int index = d->slot[static_cast<size_t>(slot)];
    return index >= 0 ? d->texts()[index] : emptyText();
}

namespace {
void markSetIn(TransactionData* data, quint8 code)
{
    if (code < kFieldCount) {
        const auto bit = static_cast<quint16>(1u << code);
        if (!(data->present & bit)) {
            data->present |= bit;
            if (data->rare) {
                data->rare->order.push_back(code);
            } else {
                data->order[data->orderSize++] = code;
            }
        }
    } else {
        data->rare->order.push_back(code);
    }
}
} // namespace

void Transaction::markSet(quint8 code)
{
    // One detach check, not one per access.
    markSetIn(d.data(), code);
}

Transaction& Transaction::setText(Field field, const QString& value)
{
    const int slot = kTextSlot[static_cast<size_t>(field)];
    Q_ASSERT(slot >= 0);
    if (slot < 0) {
        return *this;
    }
    TransactionData* data = d.data();
    const int index = data->slot[static_cast<size_t>(slot)];
    if (index >= 0) {
        data->texts()[index] = value;
        return *this;
    }
    if (data->textCount == data->textCapacity) {
        t_textCapacity = kTextFieldCount;
        d.reset(TransactionData::takeOver(*data, kTextFieldCount));
        data = d.data();
    }
    new (data->texts() + data->textCount) QString(value);
    data->slot[static_cast<size_t>(slot)] = static_cast<qint8>(data->textCount++);
    markSetIn(data, static_cast<quint8>(field));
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
    if (!d->rare) {
        auto rare = std::make_unique<TransactionData::Rare>();
        rare->order.assign(d->order.begin(), d->order.begin() + d->orderSize);
        d->rare = std::move(rare);
    }
    auto& extras = d->rare->extras;
    for (auto& extra : extras) {
        if (extra.name == name) {
            extra.json = json;
            return *this;
        }
    }
    // Codes are one byte; a record with more unknown members than fit keeps the first ones.
    if (kFieldCount + extras.size() > 255) {
        return *this;
    }
    extras.append({name, json});
    markSet(static_cast<quint8>(kFieldCount + extras.size() - 1));
    return *this;
}

void Transaction::merge(const Transaction& changes)
{
    // `changes` may be this very record: read its order through a copy that stays put.
    const Transaction source = changes;
    const quint8* order = source.d->orderData();
    const int count = source.d->orderLength();
    for (int i = 0; i < count; ++i) {
        const quint8 code = order[i];
        if (code >= kFieldCount) {
            const Extra& extra = source.d->rare->extras[code - kFieldCount];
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
    return d->orderLength();
}

Transaction::Member Transaction::member(int index) const
{
    const quint8 code = d->orderData()[index];
    if (code < kFieldCount) {
        return {static_cast<Field>(code), -1};
    }
    return {std::nullopt, code - kFieldCount};
}

const QList<Transaction::Extra>& Transaction::extras() const
{
    return d->rare ? d->rare->extras : noExtras();
}

bool Transaction::operator==(const Transaction& other) const
{
    if (d == other.d) {
        return true;
    }
    const int count = d->orderLength();
    if (count != other.d->orderLength() || !std::equal(d->orderData(), d->orderData() + count, other.d->orderData()) ||
        extras() != other.extras()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const quint8 code = d->orderData()[i];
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
