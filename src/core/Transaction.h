#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedDataPointer>
#include <QString>

#include <optional>
#include <string_view>

namespace core {

// The fields of a statement line, in their canonical order.
enum class Field : quint8 {
    Id,
    Date,
    Description,
    Category,
    Amount,
    Account,
    AccountNumber,
    Institution,
    Month,
    Week,
    TransactionId,
    AccountDescription,
    DateAdded,
};
inline constexpr int kFieldCount = 13;

QLatin1StringView fieldName(Field field);
std::optional<Field> fieldFromName(std::string_view name);
// Everything but `date`, `amount` and `dateAdded` is text.
bool isTextField(Field field);
// Text fields whose values repeat across many lines (category, account, institution, …), worth
// sharing one copy of when a whole list is read.
bool isRepeatingField(Field field);

class TransactionData;

// One statement line. A record carries only the fields that were set on it, in the order in which
// they were first set; that order is visible in the stored form and in backups, so every setter
// records it. Members the program does not know (read from storage written elsewhere) are kept
// verbatim, as JSON text, in their place.
//
// Implicitly shared: copying a record or a list of them is cheap, and a change detaches one record.
class Transaction
{
public:
    struct Extra
    {
        QString name;
        QByteArray json;
        bool operator==(const Extra&) const = default;
    };
    // One member of the record: a known field, or an entry of extras().
    struct Member
    {
        std::optional<Field> field;
        int extraIndex = -1;
    };

    Transaction();
    Transaction(const Transaction&);
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(const Transaction&);
    Transaction& operator=(Transaction&&) noexcept;
    ~Transaction();

    bool has(Field field) const;

    const QString& id() const { return text(Field::Id); }
    qint64 date() const;
    const QString& description() const { return text(Field::Description); }
    const QString& category() const { return text(Field::Category); }
    double amount() const;
    const QString& account() const { return text(Field::Account); }
    const QString& accountNumber() const { return text(Field::AccountNumber); }
    const QString& institution() const { return text(Field::Institution); }
    const QString& month() const { return text(Field::Month); }
    const QString& week() const { return text(Field::Week); }
    const QString& transactionId() const { return text(Field::TransactionId); }
    const QString& accountDescription() const { return text(Field::AccountDescription); }
    qint64 dateAdded() const;
    // The value of a text field; an empty text when the field is absent.
    const QString& text(Field field) const;

    Transaction& setText(Field field, const QString& value);
    Transaction& setId(const QString& v) { return setText(Field::Id, v); }
    Transaction& setDate(qint64 ms);
    Transaction& setDescription(const QString& v) { return setText(Field::Description, v); }
    Transaction& setCategory(const QString& v) { return setText(Field::Category, v); }
    Transaction& setAmount(double amount);
    Transaction& setAccount(const QString& v) { return setText(Field::Account, v); }
    Transaction& setAccountNumber(const QString& v) { return setText(Field::AccountNumber, v); }
    Transaction& setInstitution(const QString& v) { return setText(Field::Institution, v); }
    Transaction& setMonth(const QString& v) { return setText(Field::Month, v); }
    Transaction& setWeek(const QString& v) { return setText(Field::Week, v); }
    Transaction& setTransactionId(const QString& v) { return setText(Field::TransactionId, v); }
    Transaction& setAccountDescription(const QString& v) { return setText(Field::AccountDescription, v); }
    Transaction& setDateAdded(qint64 ms);
    // Sets or replaces a member the program does not know, as raw JSON text.
    Transaction& setExtra(const QString& name, const QByteArray& json);

    // Overwrites or adds every member of `changes`, in the order `changes` carries them.
    void merge(const Transaction& changes);

    int memberCount() const;
    Member member(int index) const;
    const QList<Extra>& extras() const;

    // Same members, same values, same order.
    bool operator==(const Transaction& other) const;

private:
    void markSet(quint8 code);
    QSharedDataPointer<TransactionData> d;
};

// A partial record whose members are applied with Transaction::merge.
using TransactionChanges = Transaction;
using TransactionList = QList<Transaction>;

} // namespace core
