#include "import/CsvStatementParser.h"

#include "core/Instant.h"
#include "core/LocalTime.h"
#include "core/NumberText.h"
#include "import/DateReader.h"
#include "import/ExactCsv.h"
#include "import/LocalTime.h"
#include "import/NumberReader.h"
#include "import/TextUtil.h"

#include <QByteArrayView>
#include <QHash>
#include <QRandomGenerator>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/random.h>
#endif

namespace import {

using core::Field;

namespace {

const QString kTooFewRecords = QStringLiteral("CSV file must contain at least a header row and one data row");
constexpr int kHeaderSearchRows = 15;

// Heading (trimmed, lower-cased) to the field it feeds.
const QHash<QString, Field>& headingTable()
{
    static const QHash<QString, Field> table = [] {
        QHash<QString, Field> t;
        const auto add = [&t](std::initializer_list<const char*> names, Field field) {
            for (const char* name : names) {
                t.insert(QString::fromLatin1(name), field);
            }
        };
        add({"date", "transaction date", "trans date", "trans. date", "posted date"}, Field::Date);
        // Backups name their columns after the record's fields; these four would otherwise be
        // lost on every restore.
        add({"posting date", "post date", "date added", "dateadded"}, Field::DateAdded);
        add({"description", "trans description", "transaction description", "merchant", "merchant name", "name",
             "payee"},
            Field::Description);
        add({"memo", "note", "account description", "accountdescription"}, Field::AccountDescription);
        add({"category"}, Field::Category);
        add({"amount", "transaction amount", "debit"}, Field::Amount);
        add({"account", "account name"}, Field::Account);
        add({"account #", "account number", "card no.", "card number", "accountnumber"}, Field::AccountNumber);
        add({"institution", "bank"}, Field::Institution);
        add({"month"}, Field::Month);
        add({"week"}, Field::Week);
        add({"transaction id", "ref", "reference", "reference number", "transactionid"}, Field::TransactionId);
        return t;
    }();
    return table;
}

// Longer than any heading of the table, and than the headings that mark a layout.
constexpr qsizetype kLongestHeading = 64;

// The cell as the heading table is looked up with; a cell too long to be a heading gives the
// empty text, so that a file of one long line is not copied twice more while the header is sought.
QString headingKey(QStringView cell)
{
    const QStringView text = trimmed(cell);
    return text.size() > kLongestHeading ? QString() : text.toString().toLower();
}

// Room for the characters of one record. It grows with realloc(), which moves a large block by
// remapping its pages instead of copying them and leaves the new room untouched: a record of tens
// of megabytes (a file that is one long line) then takes about its own size, not three times that.
class UnitBuffer
{
public:
    UnitBuffer() = default;
    UnitBuffer(UnitBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    UnitBuffer& operator=(UnitBuffer&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    UnitBuffer(const UnitBuffer&) = delete;
    UnitBuffer& operator=(const UnitBuffer&) = delete;
    ~UnitBuffer() { std::free(m_data); }

    char16_t* data() const { return m_data; }
    qsizetype capacity() const { return m_capacity; }
    void grow(qsizetype capacity)
    {
        void* grown = std::realloc(m_data, static_cast<size_t>(capacity) * sizeof(char16_t));
        Q_CHECK_PTR(grown);
        m_data = static_cast<char16_t*>(grown);
        m_capacity = capacity;
    }

private:
    char16_t* m_data = nullptr;
    qsizetype m_capacity = 0;
};

// Splits the text into records and each record into cells in one pass. A double quote toggles
// quoting and is dropped; a carriage return is dropped; a line feed inside quotes becomes a blank,
// outside it ends the record; a comma outside quotes ends a cell. Records holding nothing but
// white space are skipped.
//
// The text is UTF-16 (`char16_t`) or UTF-8 bytes (`char`). Every character that steers the
// splitting is ASCII, and in UTF-8 no byte of a longer sequence is ASCII, so bytes can be split as
// they are; only the runs of other bytes are decoded, into the record's buffer.
template <typename Unit> class RecordReader
{
public:
    RecordReader(const Unit* text, qsizetype size)
        : m_text(text)
        , m_size(size)
    {
    }

    // The next record's cells, trimmed; they stay valid until the next call.
    bool next(std::vector<QStringView>& cells)
    {
        const Unit* s = m_text;
        const qsizetype n = m_size;
        while (m_pos < n) {
            m_length = 0;
            m_bounds.clear();
            qsizetype cellStart = 0;
            bool inQuotes = false;
            bool content = false;
            qsizetype pos = m_pos;
            while (pos < n) {
                // A record takes at most one unit of the buffer per unit of text, so the buffer
                // only needs checking when a record outgrows it.
                reserve(std::min<qsizetype>(n - pos, kChunk));
                char16_t* out = m_buffer.data() + m_length;
                const qsizetype stop = pos + std::min<qsizetype>(n - pos, kChunk);
                bool endOfRecord = false;
                while (pos < stop) {
                    const auto c = static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(s[pos++]));
                    if (c > u',' && c < 0x80) {
                        // Neither steering the split nor white space: all of those come up to ','.
                        *out++ = c;
                        content = true;
                    } else if (c == u'"') {
                        inQuotes = !inQuotes;
                        content = true;
                    } else if (c == u'\r') {
                        continue;
                    } else if (c == u'\n') {
                        if (!inQuotes) {
                            endOfRecord = true;
                            break;
                        }
                        *out++ = u' ';
                    } else if (c == u',' && !inQuotes) {
                        m_bounds.push_back({cellStart, out - m_buffer.data()});
                        cellStart = out - m_buffer.data();
                        content = true;
                    } else if (sizeof(Unit) == 1 && c >= 0x80) {
                        m_length = out - m_buffer.data();
                        m_pos = pos;
                        content = decodeRun() || content;
                        pos = m_pos;
                        out = m_buffer.data() + m_length;
                        break; // the run may have grown the buffer: check the room again
                    } else {
                        content = content || !isSpace(c);
                        *out++ = c;
                    }
                }
                m_length = out - m_buffer.data();
                if (endOfRecord) {
                    break;
                }
            }
            m_pos = pos;
            if (!content) {
                continue;
            }
            m_bounds.push_back({cellStart, m_length});
            cells.clear();
            const QStringView buffer(m_buffer.data(), m_length);
            for (const auto& [begin, end] : m_bounds) {
                cells.push_back(trimmed(buffer.mid(begin, end - begin)));
            }
            return true;
        }
        return false;
    }

private:
    static constexpr qsizetype kChunk = 4096;

    void reserve(qsizetype more)
    {
        if (m_buffer.capacity() - m_length < more) {
            m_buffer.grow(std::max(m_length + more, m_buffer.capacity() * 2));
        }
    }

    void push(char16_t c)
    {
        reserve(1);
        m_buffer.data()[m_length++] = c;
    }

    // Decodes the run of non-ASCII bytes that began one byte back into the buffer; true when it
    // holds more than white space. The run must decode exactly as it does within the whole text,
    // so it is decoded between two ASCII bytes: the one after it, which a malformed sequence stops
    // at and never takes in, and a blank before it, since a byte-order mark at the very start of
    // the bytes given would be dropped.
    bool decodeRun()
    {
        const qsizetype start = m_pos - 1;
        qsizetype end = m_pos;
        while (end < m_size && static_cast<unsigned char>(m_text[end]) >= 0x80) {
            ++end;
        }
        const qsizetype stop = end < m_size ? end + 1 : end;
        QVarLengthArray<char, 64> bytes;
        bytes.append(' ');
        bytes.append(reinterpret_cast<const char*>(m_text) + start, stop - start);
        const QString decoded = QString::fromUtf8(bytes.constData(), bytes.size());
        bool content = false;
        for (qsizetype i = 1; i < decoded.size() - (stop - end); ++i) {
            const char16_t c = decoded[i].unicode();
            content = content || !isSpace(c);
            push(c);
        }
        m_pos = end;
        return content;
    }

    const Unit* m_text;
    qsizetype m_size;
    qsizetype m_pos = 0;
    UnitBuffer m_buffer;
    qsizetype m_length = 0;
    std::vector<std::pair<qsizetype, qsizetype>> m_bounds;
};

enum class Layout { Plain, DebitCredit, PurchasesPayments, PositiveSpending };

struct Column
{
    qsizetype index;
    Field field;
};

struct Header
{
    std::vector<Column> columns; // mapped headings, left to right
    Layout layout = Layout::Plain;
    qsizetype debit = -1;  // the pair's money-out column
    qsizetype credit = -1; // the pair's money-in column
};

Header readHeader(const std::vector<QString>& keys)
{
    Header header;
    const auto& table = headingTable();
    const auto first = [&keys](const char* name) -> qsizetype {
        const QLatin1StringView wanted(name);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == wanted) {
                return static_cast<qsizetype>(i);
            }
        }
        return -1;
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto it = table.constFind(keys[i]);
        if (it != table.cend()) {
            header.columns.push_back({static_cast<qsizetype>(i), *it});
        }
    }
    if (first("debit") >= 0 && first("credit") >= 0) {
        header.layout = Layout::DebitCredit;
        header.debit = first("debit");
        header.credit = first("credit");
    } else if (first("purchases/adjustments") >= 0 && first("payments/credits") >= 0) {
        header.layout = Layout::PurchasesPayments;
        header.debit = first("purchases/adjustments");
        header.credit = first("payments/credits");
    } else if (first("trans. date") >= 0 && first("amount") >= 0 && first("category") >= 0) {
        header.layout = Layout::PositiveSpending;
    }
    return header;
}

// Identifiers need one random byte per character; drawing them a block at a time keeps a large
// file from asking the system's source once per line.
class RandomPool
{
public:
    void fill(quint8* out, qsizetype count)
    {
        while (count > 0) {
            if (m_used == static_cast<qsizetype>(sizeof(m_words))) {
                refill();
                m_used = 0;
            }
            const qsizetype take = std::min(count, static_cast<qsizetype>(sizeof(m_words)) - m_used);
            std::memcpy(out, reinterpret_cast<const quint8*>(m_words) + m_used, static_cast<size_t>(take));
            m_used += take;
            out += take;
            count -= take;
        }
    }

private:
    void refill()
    {
#ifdef Q_OS_LINUX
        // Where the processor has a random instruction, Qt's system generator prefers it, and on some
        // processors it yields bytes slower than the kernel's generator, which is just as strong:
        // for a million lines it took about as long as splitting them into cells. Ask the kernel first.
        auto* bytes = reinterpret_cast<char*>(m_words);
        size_t done = 0;
        while (done < sizeof(m_words)) {
            const ssize_t got = getrandom(bytes + done, sizeof(m_words) - done, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        if (done == sizeof(m_words)) {
            return;
        }
#endif
        QRandomGenerator::system()->fillRange(m_words, std::size(m_words));
    }

    quint32 m_words[1024];
    qsizetype m_used = sizeof(m_words);
};

// The texts a statement's records keep (identifiers, descriptions, references), stored one after
// the other in shared blocks: a record then costs no allocation and no header per text, and a
// large file faults in far less memory. Each text holds a reference to its block, which lives
// until the last of them goes; a text that is changed detaches from it like any shared text.
class TextArena
{
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    ~TextArena() { release(); }

    // A text of `size` units that `fill` writes.
    template <typename Fill> QString make(qsizetype size, Fill&& fill)
    {
        // Every text is followed by a terminating zero, as QString keeps its characters.
        if (m_end - m_next < size + 1) {
            startBlock(size + 1);
        }
        char16_t* at = m_next;
        fill(at);
        at[size] = u'\0';
        m_next += size + 1;
        m_block->ref();
        return QString(QString::DataPointer(m_block, at, size));
    }

    QString copy(QStringView text)
    {
        if (text.isEmpty()) {
            return text.toString(); // empty, and null exactly when `text` is
        }
        return make(text.size(), [text](char16_t* out) { std::copy(text.utf16(), text.utf16() + text.size(), out); });
    }

private:
    static constexpr qsizetype kBlockUnits = 16 * 1024;

    void startBlock(qsizetype atLeast)
    {
        release();
        auto [header, data] = QTypedArrayData<char16_t>::allocate(std::max(kBlockUnits, atLeast));
        Q_CHECK_PTR(header);
        m_block = header;
        m_next = data;
        m_end = data + header->allocatedCapacity();
    }

    void release()
    {
        if (m_block && !m_block->deref()) {
            QTypedArrayData<char16_t>::deallocate(m_block);
        }
        m_block = nullptr;
        m_next = m_end = nullptr;
    }

    QTypedArrayData<char16_t>* m_block = nullptr;
    char16_t* m_next = nullptr;
    char16_t* m_end = nullptr;
};

// The texts looked up for every cell are short (dates, categories, merchants); an inline FNV-1a over
// their units costs a fraction of a library call that is built for long keys.
struct ShortTextHash
{
    size_t operator()(QStringView text) const
    {
        quint64 hash = 14695981039346656037ULL;
        for (const QChar c : text) {
            hash = (hash ^ c.unicode()) * 1099511628211ULL;
        }
        return static_cast<size_t>(hash);
    }
};

// Categories, accounts, institutions and the like repeat on nearly every line of a statement, and so
// do most merchants' descriptions; sharing one QString per distinct text saves the copy and, above
// all, the fresh memory it would take, which costs more than the copying.
class TextPool
{
public:
    // `make` makes the text's own copy when the pool has none.
    template <typename Make> QString get(QStringView text, Make&& make)
    {
        if (text.isEmpty()) {
            return QString();
        }
        if (m_looking) {
            const auto it = m_texts.find(text);
            if (it != m_texts.end()) {
                ++m_hits;
                return it->second;
            }
        }
        QString copy = make(text);
        if (m_texts.size() < kLimit) {
            // The key views the pooled text itself, whose characters never move while it is held.
            const QStringView key(copy);
            m_texts.emplace(key, copy);
        } else if (m_looking && ++m_missesWhenFull == kLimit) {
            // As many misses again after filling up, against few hits in all: a column of unique
            // values (references, say) would only pay for the lookups.
            m_looking = m_hits * 8 >= m_missesWhenFull;
        }
        return copy;
    }

private:
    static constexpr size_t kLimit = 4096;
    std::unordered_map<QStringView, QString, ShortTextHash> m_texts;
    bool m_looking = true;
    size_t m_hits = 0;
    size_t m_missesWhenFull = 0;
};

// A statement has a few hundred distinct dates at most, on line after line, and a backup writes the
// same long date form for every record; remembering what each text read as is much cheaper than
// reading it again. The reading depends on nothing but the text and the local time zone.
class DateCache
{
public:
    std::optional<qint64> read(QStringView text)
    {
        if (text.size() <= kShortDate) {
            // The usual case, looked up where the text is kept: one place in memory to reach, where
            // a map of views would reach three (bucket, node, the text it views).
            const size_t hash = ShortTextHash{}(text);
            if (const ShortSlot* slot = findShort(hash, text)) {
                return slot->value;
            }
            const auto value = readDate(text, m_local);
            if (m_shortCount < kLimit) {
                insertShort(hash, text, value);
            }
            return value;
        }
        const auto it = m_known.find(text);
        if (it != m_known.end()) {
            return it->second;
        }
        const auto value = readDate(text, m_local);
        if (m_known.size() < kLimit && text.size() <= kLongestDate) {
            // The key views the kept copy, whose characters never move while it is held.
            m_texts.push_back(text.toString());
            m_known.emplace(QStringView(m_texts.back()), value);
        }
        return value;
    }

private:
    // Dates of up to this many characters (an ISO timestamp with milliseconds and zone is 24) are
    // kept in an open-addressed table of their own, their characters in the slot.
    static constexpr qsizetype kShortDate = 28;
    static constexpr quint8 kEmptySlot = 0xff;
    struct ShortSlot
    {
        char16_t text[kShortDate];
        std::optional<qint64> value;
        quint8 size = kEmptySlot;
    };

    const ShortSlot* findShort(size_t hash, QStringView text) const
    {
        if (m_slots.empty()) {
            return nullptr;
        }
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const ShortSlot& slot = m_slots[i];
            if (slot.size == kEmptySlot) {
                return nullptr;
            }
            if (slot.size == text.size() &&
                std::memcmp(slot.text, text.utf16(), static_cast<size_t>(text.size()) * sizeof(char16_t)) == 0) {
                return &slot;
            }
        }
    }
    void insertShort(size_t hash, QStringView text, std::optional<qint64> value)
    {
        // At most half full, so that a search soon meets an empty slot.
        if ((m_shortCount + 1) * 2 > m_slots.size()) {
            std::vector<ShortSlot> old =
                std::exchange(m_slots, std::vector<ShortSlot>(std::max<size_t>(256, m_slots.size() * 2)));
            for (const ShortSlot& slot : old) {
                if (slot.size != kEmptySlot) {
                    place(ShortTextHash{}(QStringView(slot.text, slot.size))) = slot;
                }
            }
        }
        ShortSlot& slot = place(hash);
        std::copy(text.utf16(), text.utf16() + text.size(), slot.text);
        slot.size = static_cast<quint8>(text.size());
        slot.value = value;
        ++m_shortCount;
    }
    // The first empty slot from the hash's own.
    ShortSlot& place(size_t hash)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = hash & mask;
        while (m_slots[i].size != kEmptySlot) {
            i = (i + 1) & mask;
        }
        return m_slots[i];
    }

    // Many years of daily dates in two forms; a column of timestamps should not grow it without end,
    // nor a cell that is no date keep a copy of itself.
    static constexpr size_t kLimit = 16384;
    static constexpr qsizetype kLongestDate = 128;
    std::vector<ShortSlot> m_slots;
    size_t m_shortCount = 0;
    std::unordered_map<QStringView, std::optional<qint64>, ShortTextHash> m_known;
    std::deque<QString> m_texts;
    LocalTime m_local;
};

class RowBuilder
{
public:
    RowBuilder(const Header& header, qint64 nowMs, const core::RandomBytes& random)
        : m_header(header)
        , m_now(nowMs)
        , m_random(random)
    {
        if (!m_random) {
            m_randomPool = std::make_unique<RandomPool>();
        }
    }

    // Builds the row's record and hands it to `keep` when the row is kept.
    template <typename Keep> void build(const std::vector<QStringView>& cells, Keep&& keep)
    {
        const auto size = static_cast<qsizetype>(cells.size());
        core::Transaction t;
        t.setId(newId());
        bool dateSet = false;
        bool dateValid = false;
        bool dateAddedValid = false;
        bool amountSet = false;
        const auto copyText = [this](QStringView text) { return m_texts.copy(text); };
        for (const Column& column : m_header.columns) {
            if (column.index >= size) {
                continue;
            }
            const QStringView cell = cells[static_cast<size_t>(column.index)];
            switch (column.field) {
            case Field::Date: {
                const auto date = m_dates.read(cell);
                t.setDate(date.value_or(0));
                dateSet = true;
                dateValid = date.has_value();
                break;
            }
            case Field::DateAdded: {
                const auto date = m_dates.read(cell);
                t.setDateAdded(date.value_or(0));
                dateAddedValid = date.has_value();
                break;
            }
            case Field::Amount:
                t.setAmount(readAmount(cell));
                amountSet = true;
                break;
            case Field::Description:
                t.setText(column.field, m_descriptions.get(cell, copyText));
                break;
            default:
                t.setText(column.field,
                          isRepeatingField(column.field) ? m_pool.get(cell, copyText) : m_texts.copy(cell));
                break;
            }
        }

        if (m_header.layout == Layout::PositiveSpending && amountSet) {
            t.setAmount(-t.amount());
        } else if (m_header.layout == Layout::DebitCredit || m_header.layout == Layout::PurchasesPayments) {
            const auto cellAt = [&](qsizetype index) {
                return index < size ? cells[static_cast<size_t>(index)] : QStringView();
            };
            const double debit = readAmount(cellAt(m_header.debit));
            const double credit = readAmount(cellAt(m_header.credit));
            // Exports disagree on the sign they print in these columns (some write payments as
            // negative credits), so only the column says which way the money went.
            t.setAmount(credit != 0 ? std::fabs(credit) : -std::fabs(debit));
            amountSet = true;
        }

        if (!dateSet || !amountSet) {
            ++m_dropped.shortRows;
            return;
        }
        if (t.description().isEmpty()) {
            ++m_dropped.noDescription;
            return;
        }
        if (t.category().isEmpty()) {
            t.setCategory(m_uncategorized);
        }
        if (!dateValid) {
            if (!dateAddedValid) {
                ++m_dropped.unreadableDate;
                return;
            }
            t.setDate(t.dateAdded());
        }
        if (!dateAddedValid) {
            t.setDateAdded(m_now);
        }
        keep(std::move(t));
    }

    // Rows left out, by the first reason each was left out for.
    struct Dropped
    {
        qsizetype shortRows = 0; // no cell under the date or the amount column
        qsizetype noDescription = 0;
        qsizetype unreadableDate = 0;
    };
    const Dropped& dropped() const { return m_dropped; }

private:
    // What core::generateId() makes from the same bytes, without a call through the source and an
    // allocation of its own.
    QString newId()
    {
        constexpr int kLength = 21;
        quint8 bytes[kLength];
        if (m_randomPool) {
            m_randomPool->fill(bytes, kLength);
        } else {
            m_random(bytes, kLength);
        }
        return m_texts.make(kLength, [&bytes](char16_t* out) {
            for (int i = 0; i < kLength; ++i) {
                out[i] = static_cast<char16_t>(core::kIdentifierAlphabet[bytes[i] & 63]);
            }
        });
    }

    const Header& m_header;
    qint64 m_now;
    core::RandomBytes m_random;
    std::unique_ptr<RandomPool> m_randomPool;
    TextPool m_pool;
    TextPool m_descriptions;
    TextArena m_texts;
    const QString m_uncategorized = QStringLiteral("Uncategorized");
    DateCache m_dates;
    Dropped m_dropped;
};

bool hasColumn(const Header& header, Field field)
{
    return std::any_of(header.columns.begin(), header.columns.end(),
                       [field](const Column& column) { return column.field == field; });
}

// Why a file with a header and data rows gave no line, for the diagnostic log.
QString noLinesReason(const Header& header, bool headerFound, const RowBuilder::Dropped& dropped)
{
    if (!headerFound) {
        return QStringLiteral("no known column heading in the first %1 lines").arg(kHeaderSearchRows);
    }
    if (!hasColumn(header, Field::Date)) {
        return QStringLiteral("no date column");
    }
    if (!hasColumn(header, Field::Description)) {
        return QStringLiteral("no description column");
    }
    if (!hasColumn(header, Field::Amount) && header.layout != Layout::DebitCredit &&
        header.layout != Layout::PurchasesPayments) {
        return QStringLiteral("no amount column");
    }
    QStringList why;
    if (dropped.unreadableDate > 0) {
        why << QStringLiteral("%1 without a readable date").arg(dropped.unreadableDate);
    }
    if (dropped.noDescription > 0) {
        why << QStringLiteral("%1 without a description").arg(dropped.noDescription);
    }
    if (dropped.shortRows > 0) {
        why << QStringLiteral("%1 too short to reach the date or amount column").arg(dropped.shortRows);
    }
    const qsizetype rows = dropped.unreadableDate + dropped.noDescription + dropped.shortRows;
    return QStringLiteral("every one of the %1 data rows was dropped (%2)").arg(rows).arg(why.join(u", "));
}

} // namespace

namespace {

QString layoutName(Layout layout)
{
    switch (layout) {
    case Layout::DebitCredit:
        return QStringLiteral("debit and credit columns");
    case Layout::PurchasesPayments:
        return QStringLiteral("purchases and payments columns");
    case Layout::PositiveSpending:
        return QStringLiteral("expenses as positive amounts");
    case Layout::Plain:
        break;
    }
    return QStringLiteral("signed amounts");
}

// Reads the records, handing each kept one to `deliver` with the result so far (its sign flag set).
template <typename Unit, typename Deliver>
core::Result<StatementResult> parseRecords(const Unit* text, qsizetype size, const core::Clock& clock,
                                           const core::RandomBytes& random, Deliver&& deliver)
{
    RecordReader<Unit> reader(text, size);
    std::vector<QStringView> cells;

    // The header is the first of the first fifteen records with a known heading; the records read
    // while looking for it are kept, since without one the first record is the header.
    std::vector<std::vector<QString>> early;
    qsizetype headerIndex = -1;
    const auto& table = headingTable();
    while (static_cast<int>(early.size()) < kHeaderSearchRows && reader.next(cells)) {
        std::vector<QString> keys;
        keys.reserve(cells.size());
        bool known = false;
        for (const QStringView cell : cells) {
            keys.push_back(headingKey(cell));
            known = known || table.contains(keys.back());
        }
        early.push_back(std::move(keys));
        if (known) {
            headerIndex = static_cast<qsizetype>(early.size()) - 1;
            break;
        }
    }
    if (early.empty()) {
        return core::Result<StatementResult>::failure(kTooFewRecords);
    }
    qsizetype recordCount = static_cast<qsizetype>(early.size());
    const bool found = headerIndex >= 0;
    if (!found) {
        headerIndex = 0;
    }
    const Header header = readHeader(early[static_cast<size_t>(headerIndex)]);

    StatementResult result;
    result.signFlipped = header.layout == Layout::PositiveSpending;
    result.layout = layoutName(header.layout);
    RowBuilder builder(header, clock.nowMs(), random);
    qsizetype kept = 0;
    const auto keep = [&](core::Transaction&& t) {
        ++kept;
        deliver(result, std::move(t));
    };
    if (!found) {
        // The records after the first were read as possible headers, lower-cased; read them again,
        // with the first reading's buffer given back first.
        reader = RecordReader<Unit>(text, size);
        reader.next(cells);
        for (size_t i = 1; i < early.size(); ++i) {
            reader.next(cells);
            builder.build(cells, keep);
        }
    }
    while (reader.next(cells)) {
        ++recordCount;
        builder.build(cells, keep);
    }
    if (recordCount < 2) {
        return core::Result<StatementResult>::failure(kTooFewRecords);
    }
    if (kept == 0) {
        result.noLinesReason = noLinesReason(header, found, builder.dropped());
    }
    return result;
}

} // namespace

namespace {
void appendRecord(StatementResult& result, core::Transaction&& record)
{
    result.transactions.append(std::move(record));
}
} // namespace

core::Result<StatementResult> parseStatementCsv(const QString& text, const core::Clock& clock,
                                                const core::RandomBytes& random)
{
    // The program's own export reads back exactly, not by the statement rules below.
    if (hasOwnExportHeading(QStringView(text))) {
        return readOwnExportCsv(text, {}, clock, random);
    }
    QStringView view(text);
    if (view.startsWith(QChar(0xFEFF))) {
        view = view.mid(1);
    }
    // Blanks around the text are skipped as blank records would be; trimming costs nothing here.
    view = trimmed(view);
    return parseRecords(view.utf16(), view.size(), clock, random, appendRecord);
}

core::Result<StatementResult> parseStatementCsv(QByteArrayView utf8, const core::Clock& clock,
                                                const core::RandomBytes& random)
{
    if (hasOwnExportHeading(utf8)) {
        return readOwnExportCsv(QString::fromUtf8(utf8), {}, clock, random);
    }
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        utf8 = utf8.sliced(3);
    }
    return parseRecords(utf8.data(), utf8.size(), clock, random, appendRecord);
}

core::Result<StatementResult> parseStatementCsv(QByteArrayView utf8, const StatementSink& sink,
                                                const core::Clock& clock, const core::RandomBytes& random)
{
    if (hasOwnExportHeading(utf8)) {
        return readOwnExportCsv(QString::fromUtf8(utf8), sink, clock, random);
    }
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        utf8 = utf8.sliced(3);
    }
    return parseRecords(utf8.data(), utf8.size(), clock, random, sink);
}

core::Result<core::TransactionList> parseTransactionsCsv(const QString& text, const core::Clock& clock)
{
    auto result = parseStatementCsv(text, clock);
    if (!result) {
        return core::Result<core::TransactionList>::failure(result.error());
    }
    return std::move(result).value().transactions;
}

QString formatFixed2(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::fabs(value) >= 1e21) {
        return core::jsNumberText(value);
    }
    const double magnitude = std::fabs(value);
    char buffer[64];
    const double eighths = magnitude * 8;
    if (eighths == std::floor(eighths) && std::fmod(eighths, 2) == 1) {
        // Exactly half-way between two cents (k + 0.125, 0.375, 0.625 or 0.875): round away from
        // zero, where printf would round to even. The third decimal is a 5 and the second a 2 or
        // a 7, so rounding up never carries.
        const int n = std::snprintf(buffer, sizeof buffer, "%.3f", magnitude);
        buffer[n - 1] = '\0';
        ++buffer[n - 2];
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f", magnitude);
    }
    const QString text = QString::fromLatin1(buffer);
    return value < 0 ? QLatin1Char('-') + text : text;
}

namespace {

bool needsQuotes(const QString& text)
{
    for (const QChar c : text) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            return true;
        }
    }
    return false;
}

void appendQuoted(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == u'"') {
            out += QLatin1Char('"');
        }
        out += c;
    }
    out += QLatin1Char('"');
}

void appendCell(QString& out, const QString& text)
{
    if (needsQuotes(text)) {
        appendQuoted(out, text);
    } else {
        out += text;
    }
}

} // namespace

QString exportCsvHeading()
{
    return QStringLiteral("Date,Description,Category,Amount,Account,Account #,Institution,Month,Week,"
                          "Transaction ID,Account Description,Date Added");
}

void appendExportCsvLine(QString& out, const core::Transaction& t)
{
    if (t.has(Field::Date)) {
        out += core::localIsoDay(t.date());
    }
    out += QLatin1Char(',');
    appendQuoted(out, t.description());
    out += QLatin1Char(',');
    appendCell(out, t.category());
    out += QLatin1Char(',');
    appendCell(out, formatFixed2(t.amount()));
    for (const Field field : {Field::Account, Field::AccountNumber, Field::Institution, Field::Month, Field::Week,
                              Field::TransactionId, Field::AccountDescription}) {
        out += QLatin1Char(',');
        appendCell(out, t.text(field));
    }
    out += QLatin1Char(',');
    if (t.has(Field::DateAdded)) {
        out += core::localIsoDay(t.dateAdded());
    }
}

QString exportTransactionsCsv(const core::TransactionList& transactions)
{
    QString out = exportCsvHeading();
    for (const core::Transaction& t : transactions) {
        out += QLatin1Char('\n');
        appendExportCsvLine(out, t);
    }
    return out;
}

} // namespace import
