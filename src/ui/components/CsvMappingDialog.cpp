/*
 * Lets the user set how a CSV file is read: delimiter, encoding, line ends and header row; which
 * columns hold the date, description, amount parts and optional fields; and the date, decimal and
 * sign conventions. The import::CsvMapping holds the layout. fillFromLayout and fillColumnChoices
 * load the combo boxes from it. Any later change makes readChoices read every box back into a new
 * layout. showState then redraws the preview table, the message text and the Use button from the
 * mapping. "Use These Columns" reads the whole file, emits mapped once with the result, and
 * accepts the dialog.
 */
#include "ui/components/CsvMappingDialog.h"

#include "analysis/Formats.h"
#include "ui/theme/Themes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

// Each value is both the combo data of the "Amount is" box and the index into m_amountParts, which
// showState walks as 0 to 2.
enum AmountMode { OneColumn = 0, DebitCredit = 1, WithType = 2 };

// Charsets offered besides the guessed one: the Unicode forms and the usual single-byte ones of
// bank exports.
const char* const kEncodings[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252", "ISO-8859-1", "ISO-8859-15"};

// Falls back to the first entry when the value is not offered. For column boxes that entry is
// "None" with data -1.
void select(QComboBox* combo, const QVariant& data)
{
    const int index = combo->findData(data);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Reads the selected entry's data as an int. For column boxes -1 means no column.
int chosen(const QComboBox* combo)
{
    return combo->currentData().toInt();
}

// A row of the file for the header choice: its first cells, shortened.
QString recordText(const QStringList& cells)
{
    QString text = cells.join(QStringLiteral(", "));
    if (text.size() > 60) {
        text = text.left(59) + QChar(0x2026);
    }
    return text;
}

} // namespace

CsvMappingDialog::CsvMappingDialog(const QString& fileName, import::CsvMapping mapping, const QString& description,
                                   QWidget* parent)
    : StyledDialog(QStringLiteral("Map Columns"), description, parent)
    , m_mapping(std::move(mapping))
{
    setObjectName(QStringLiteral("csvMappingDialog"));
    // Wide enough for every fixed choice to show whole.
    setMinimumWidth(1040);
    const BasePalette& p = basePalette();

    auto* file = StyledDialog::badge(fileName, this, true);
    file->setObjectName(QStringLiteral("mappingFile"));
    body()->addWidget(file);

    auto* settings = new QWidget(this);
    settings->setObjectName(QStringLiteral("mappingSettings"));
    // The preview takes what height is left; the settings keep theirs whole.
    settings->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(settings);
    grid->setContentsMargins(0, 0, 0, 6); // room for the last row's border
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    // The second column holds the longest fixed choices ("Reversed (purchases are positive)").
    for (int c = 0; c < 4; ++c) {
        // Column 1 gets 5/17 of any spare width and the other columns 4/17 each.
        grid->setColumnStretch(c, c == 1 ? 5 : 4);
    }
    // Puts an uppercase, muted caption in grid row 0 of the given column.
    const auto section = [&](int column, const QString& text) {
        auto* label = new QLabel(text, settings);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600; text-transform: uppercase;")
                                 .arg(p.mutedForeground.name()));
        grid->addWidget(label, 0, column);
    };
    section(0, QStringLiteral("File"));
    section(1, QStringLiteral("Columns"));
    section(2, QStringLiteral("Amount"));
    section(3, QStringLiteral("Optional columns"));

    // Each choice takes two grid rows, caption then box, so the choices sit at rows 1, 3, 5 and 7.
    m_delimiter = addChoice(settings, 1, 0, QStringLiteral("Delimiter"), QStringLiteral("delimiterChoice"));
    // The data is the delimiter character's code; readChoices turns it back into a char16_t.
    m_delimiter->addItem(QStringLiteral("Comma ( , )"), int(u','));
    m_delimiter->addItem(QStringLiteral("Semicolon ( ; )"), int(u';'));
    m_delimiter->addItem(QStringLiteral("Tab"), int(u'\t'));
    m_delimiter->addItem(QStringLiteral("Pipe ( | )"), int(u'|'));
    m_encoding = addChoice(settings, 3, 0, QStringLiteral("Text encoding"), QStringLiteral("encodingChoice"));
    for (const char* name : kEncodings) {
        // Stored as a QByteArray so findData can match the layout's encoding directly.
        m_encoding->addItem(QString::fromLatin1(name), QByteArray(name));
    }
    // A guessed encoding outside the fixed list is appended, so select can still find it.
    if (m_encoding->findData(m_mapping.layout().encoding) < 0) {
        m_encoding->addItem(QString::fromLatin1(m_mapping.layout().encoding), m_mapping.layout().encoding);
    }
    m_lineEnd = addChoice(settings, 5, 0, QStringLiteral("Line ends"), QStringLiteral("lineEndChoice"));
    m_lineEnd->addItem(QStringLiteral("LF (Unix, macOS)"), int(import::CsvLayout::LineEnd::Lf));
    m_lineEnd->addItem(QStringLiteral("CRLF (Windows)"), int(import::CsvLayout::LineEnd::CrLf));
    m_lineEnd->addItem(QStringLiteral("CR alone (old Mac)"), int(import::CsvLayout::LineEnd::Cr));
    // Its entries depend on the file's first records, so fillColumnChoices fills them.
    m_headerRow = addChoice(settings, 7, 0, QStringLiteral("Header row"), QStringLiteral("headerRowChoice"));

    m_date = addChoice(settings, 1, 1, QStringLiteral("Date"), QStringLiteral("dateColumnChoice"));
    m_dateOrder = addChoice(settings, 3, 1, QStringLiteral("Date order"), QStringLiteral("dateOrderChoice"));
    m_dateOrder->addItem(QStringLiteral("Month first (03/02 = Mar 2)"), int(import::CsvLayout::DateOrder::MonthFirst));
    m_dateOrder->addItem(QStringLiteral("Day first (03/02 = Feb 3)"), int(import::CsvLayout::DateOrder::DayFirst));
    m_dateOrder->addItem(QStringLiteral("Year first (2024-02-03)"), int(import::CsvLayout::DateOrder::YearFirst));
    m_description = addChoice(settings, 5, 1, QStringLiteral("Description"), QStringLiteral("descriptionColumnChoice"));

    m_amountMode = addChoice(settings, 1, 2, QStringLiteral("Amount is"), QStringLiteral("amountModeChoice"));
    m_amountMode->addItem(QStringLiteral("One column"), OneColumn);
    m_amountMode->addItem(QStringLiteral("Debit and credit"), DebitCredit);
    m_amountMode->addItem(QStringLiteral("Amount and type"), WithType);
    m_amount = addChoice(settings, 3, 2, QStringLiteral("Amount"), QStringLiteral("amountColumnChoice"));
    // Amount and debit share grid cell (3,2), and credit and type share (5,2). showState shows
    // only the widgets of the current mode.
    m_debit = addChoice(settings, 3, 2, QStringLiteral("Debit (money out)"), QStringLiteral("debitColumnChoice"));
    m_credit = addChoice(settings, 5, 2, QStringLiteral("Credit (money in)"), QStringLiteral("creditColumnChoice"));
    m_type = addChoice(settings, 5, 2, QStringLiteral("Debit/credit type"), QStringLiteral("typeColumnChoice"));
    // Finds the caption that addChoice named after the box plus "Label".
    const auto labelOf = [settings](QComboBox* combo) {
        return settings->findChild<QLabel*>(combo->objectName() + QStringLiteral("Label"));
    };
    // The widgets to show for each amount mode. m_amount belongs to both OneColumn and WithType.
    m_amountParts[OneColumn] = {m_amount, labelOf(m_amount)};
    m_amountParts[DebitCredit] = {m_debit, labelOf(m_debit), m_credit, labelOf(m_credit)};
    m_amountParts[WithType] = {m_amount, labelOf(m_amount), m_type, labelOf(m_type)};
    m_decimal = addChoice(settings, 7, 2, QStringLiteral("Decimal separator"), QStringLiteral("decimalChoice"));
    m_decimal->addItem(QStringLiteral("Dot (1,234.56)"), 0);
    m_decimal->addItem(QStringLiteral("Comma (1.234,56)"), 1);
    // Sign sits in the Columns section at row 7, next to the decimal separator.
    m_sign = addChoice(settings, 7, 1, QStringLiteral("Sign"), QStringLiteral("signChoice"));
    m_sign->addItem(QStringLiteral("As in the file"), 0);
    m_sign->addItem(QStringLiteral("Reversed (purchases are positive)"), 1);

    m_category = addChoice(settings, 1, 3, QStringLiteral("Category"), QStringLiteral("categoryColumnChoice"));
    m_account = addChoice(settings, 3, 3, QStringLiteral("Account"), QStringLiteral("accountColumnChoice"));
    m_institution = addChoice(settings, 5, 3, QStringLiteral("Institution"), QStringLiteral("institutionColumnChoice"));
    m_reference = addChoice(settings, 7, 3, QStringLiteral("Reference id"), QStringLiteral("referenceColumnChoice"));
    body()->addWidget(settings);

    // Starts empty; showState sets the text.
    m_previewCaption = StyledDialog::fieldLabel({}, this);
    m_previewCaption->setObjectName(QStringLiteral("previewCaption"));
    body()->addSpacing(4);
    body()->addWidget(m_previewCaption);

    m_preview = new QTableWidget(this);
    m_preview->setObjectName(QStringLiteral("mappingPreview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->setSelectionMode(QAbstractItemView::NoSelection);
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_preview->setShowGrid(false);
    m_preview->setWordWrap(false);
    m_preview->verticalHeader()->setVisible(false);
    m_preview->verticalHeader()->setDefaultSectionSize(28);
    m_preview->horizontalHeader()->setHighlightSections(false);
    m_preview->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_preview->setMinimumHeight(260);
    m_preview->setStyleSheet(
        QStringLiteral("QTableWidget { background: %1; border: 1px solid %2; border-radius: 8px; }"
                       "QTableWidget::item { padding: 0 8px; border-bottom: 1px solid %2; }"
                       "QHeaderView::section { background: %3; color: %4; border: none; border-bottom: 1px solid %2;"
                       " padding: 6px 8px; font-weight: 600; }")
            .arg(p.card.name(), p.border.name(), p.muted.name(), p.mutedForeground.name()));
    // The preview gets all the height left over.
    body()->addWidget(m_preview, 1);

    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("mappingProblems"));
    m_problems->setTextFormat(Qt::PlainText);
    m_problems->setWordWrap(true);
    body()->addWidget(m_problems);

    auto* cancel = addButton(QStringLiteral("Cancel"), QStringLiteral("cancelMapping"));
    m_use = addButton(QStringLiteral("Use These Columns"), QStringLiteral("useMapping"), QStringLiteral("primary"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_use, &QPushButton::clicked, this, &CsvMappingDialog::use);

    // The boxes are filled before their signals are connected, so setting the first indices does
    // not reach readChoices.
    fillFromLayout();
    // This covers every box in the settings grid, the header-row choice included.
    for (QComboBox* combo : settings->findChildren<QComboBox*>()) {
        connect(combo, &QComboBox::currentIndexChanged, this, &CsvMappingDialog::readChoices);
    }
    showState();
}

QComboBox* CsvMappingDialog::addChoice(QWidget* grid, int row, int column, const QString& label,
                                       const QString& objectName)
{
    // The grid widget must have a QGridLayout; the cast does not check.
    auto* layout = static_cast<QGridLayout*>(grid->layout());
    auto* caption = StyledDialog::fieldLabel(label, grid);
    caption->setObjectName(objectName + QStringLiteral("Label"));
    auto* combo = new QComboBox(grid);
    combo->setObjectName(objectName);
    combo->setAccessibleName(label);
    // Keeps long column names from widening the box beyond room for about 12 characters.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    // A header row's headings can be longer than any box: the whole text is a hover away.
    connect(combo, &QComboBox::currentTextChanged, combo, &QWidget::setToolTip);
    layout->addWidget(caption, row, column);
    layout->addWidget(combo, row + 1, column);
    return combo;
}

void CsvMappingDialog::fillFromLayout()
{
    // The select calls below emit currentIndexChanged; m_filling makes readChoices ignore them.
    m_filling = true;
    const import::CsvLayout& l = m_mapping.layout();
    select(m_delimiter, int(l.delimiter));
    select(m_encoding, l.encoding);
    select(m_lineEnd, int(l.lineEnd));
    select(m_dateOrder, int(l.dateOrder));
    select(m_decimal, l.decimalComma ? 1 : 0);
    select(m_sign, l.reverseSign ? 1 : 0);
    // The amount mode is inferred from the layout. With no amount column but a debit or credit
    // column (amount -1, debit 3), it is Debit and credit. Otherwise a type column (amount 2, type
    // 4) gives Amount and type, and anything else gives One column.
    select(m_amountMode, l.amountColumn < 0 && (l.debitColumn >= 0 || l.creditColumn >= 0) ? DebitCredit
                         : l.typeColumn >= 0                                               ? WithType
                                                                                           : OneColumn);
    fillColumnChoices();
    m_filling = false;
}

void CsvMappingDialog::fillColumnChoices()
{
    const import::CsvLayout& l = m_mapping.layout();
    // Clearing and refilling change the current index; the blocker keeps those changes from being
    // emitted until the end of scope.
    const QSignalBlocker headerBlock(m_headerRow);
    m_headerRow->clear();
    m_headerRow->addItem(QStringLiteral("None (the first row is data)"), -1);
    const auto& records = m_mapping.firstRecords();
    // Offers at most 20 rows. The data is the 0-based record index, while the label counts from 1.
    for (int i = 0; i < std::min<int>(static_cast<int>(records.size()), 20); ++i) {
        m_headerRow->addItem(QStringLiteral("Row %1: %2").arg(i + 1).arg(recordText(records[i])), i);
    }
    select(m_headerRow, l.headerRow);

    const QStringList names = m_mapping.columnNames();
    // Pairs each column box with the column that the layout currently gives it.
    const std::pair<QComboBox*, int> columns[] = {
        {m_date, l.dateColumn},           {m_description, l.descriptionColumn}, {m_amount, l.amountColumn},
        {m_debit, l.debitColumn},         {m_credit, l.creditColumn},           {m_type, l.typeColumn},
        {m_category, l.categoryColumn},   {m_account, l.accountColumn},         {m_institution, l.institutionColumn},
        {m_reference, l.referenceColumn},
    };
    for (const auto& [combo, column] : columns) {
        const QSignalBlocker block(combo);
        combo->clear();
        // Every column box starts with "None", data -1.
        combo->addItem(QStringLiteral("None"), -1);
        for (int i = 0; i < names.size(); ++i) {
            combo->addItem(names[i], i);
        }
        // A column past the ones seen (a saved layout on a narrower file) stays chosen.
        if (column >= names.size()) {
            // Example: column 7 in a file with 5 named columns adds "Column 8" with data 7.
            combo->addItem(QStringLiteral("Column %1").arg(column + 1), column);
        }
        select(combo, column);
    }
}

void CsvMappingDialog::readChoices()
{
    // Skips the signals that refilling the boxes emits.
    if (m_filling) {
        return;
    }
    import::CsvLayout l = m_mapping.layout();
    l.delimiter = char16_t(chosen(m_delimiter));
    l.encoding = m_encoding->currentData().toByteArray();
    l.lineEnd = import::CsvLayout::LineEnd(chosen(m_lineEnd));
    l.headerRow = chosen(m_headerRow);
    l.dateColumn = chosen(m_date);
    l.descriptionColumn = chosen(m_description);
    const int mode = chosen(m_amountMode);
    // The hidden amount boxes keep their selection but are written as -1. In Debit and credit mode
    // only debit and credit count. The type column counts only in Amount and type mode.
    l.amountColumn = mode == DebitCredit ? -1 : chosen(m_amount);
    l.debitColumn = mode == DebitCredit ? chosen(m_debit) : -1;
    l.creditColumn = mode == DebitCredit ? chosen(m_credit) : -1;
    l.typeColumn = mode == WithType ? chosen(m_type) : -1;
    l.categoryColumn = chosen(m_category);
    l.accountColumn = chosen(m_account);
    l.institutionColumn = chosen(m_institution);
    l.referenceColumn = chosen(m_reference);
    l.dateOrder = import::CsvLayout::DateOrder(chosen(m_dateOrder));
    l.decimalComma = chosen(m_decimal) == 1;
    l.reverseSign = chosen(m_sign) == 1;
    // A snapshot of the names and the record count, so a change caused by the new layout can be
    // detected.
    const QStringList before = m_mapping.columnNames();
    const int recordsBefore = static_cast<int>(m_mapping.firstRecords().size());
    m_mapping.setLayout(l);
    // Another delimiter, charset, line end or header row names the columns anew.
    if (m_mapping.columnNames() != before || m_mapping.firstRecords().size() != recordsBefore ||
        sender() == m_delimiter || sender() == m_encoding || sender() == m_lineEnd) {
        // m_filling stays set while the column boxes are refilled.
        m_filling = true;
        fillColumnChoices();
        m_filling = false;
    }
    showState();
}

void CsvMappingDialog::showState()
{
    const BasePalette& p = basePalette();
    const int mode = chosen(m_amountMode);
    // Every part of every mode is hidden first, then the current mode's parts are shown. m_amount
    // is in two modes, so the reverse order could leave it hidden.
    for (int m = 0; m < 3; ++m) {
        for (QWidget* w : m_amountParts[m]) {
            w->setVisible(false);
        }
    }
    for (QWidget* w : m_amountParts[mode]) {
        w->setVisible(true);
    }

    const import::CsvLayout& l = m_mapping.layout();
    // Three fixed columns, then one per optional field that is mapped. `optional` records which of
    // the four fields each extra column shows.
    QStringList headings{QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Amount")};
    QList<int> optional;
    const std::pair<int, const char*> extra[] = {{l.categoryColumn, "Category"},
                                                 {l.accountColumn, "Account"},
                                                 {l.institutionColumn, "Institution"},
                                                 {l.referenceColumn, "Reference id"}};
    // Example: with category column 5 and reference column 2 set, the headings are Date,
    // Description, Amount, Category, Reference id, and `optional` is {0, 3}.
    for (int i = 0; i < 4; ++i) {
        if (extra[i].first >= 0) {
            headings.append(QString::fromLatin1(extra[i].second));
            optional.append(i);
        }
    }
    const core::TransactionList& lines = m_mapping.preview();
    // Removes the old items and headers before the new counts are set.
    m_preview->clear();
    m_preview->setColumnCount(static_cast<int>(headings.size()));
    m_preview->setHorizontalHeaderLabels(headings);
    m_preview->setRowCount(static_cast<int>(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        const core::Transaction& t = lines[r];
        m_preview->setItem(r, 0, new QTableWidgetItem(analysis::formatDate(t.date())));
        m_preview->setItem(r, 1, new QTableWidgetItem(t.description()));
        auto* amount = new QTableWidgetItem(analysis::formatCurrency(t.amount()));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Negative amounts are drawn in the destructive colour.
        amount->setForeground(t.amount() < 0 ? p.destructive : p.foreground);
        m_preview->setItem(r, 2, amount);
        for (int c = 0; c < optional.size(); ++c) {
            const int which = optional[c];
            // Maps the recorded index (0 to 3) to the matching transaction field.
            const QString text = which == 0   ? t.category()
                                 : which == 1 ? t.account()
                                 : which == 2 ? t.institution()
                                              : t.transactionId();
            m_preview->setItem(r, 3 + c, new QTableWidgetItem(text));
        }
    }
    auto* header = m_preview->horizontalHeader();
    // Every column fits its contents, except the description, which takes the remaining width.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);

    m_previewCaption->setText(
        lines.isEmpty() ? QStringLiteral("Preview")
                        : QStringLiteral("Preview: the first %1 rows as they will be imported").arg(lines.size()));
    // An unusable mapping lists its problems in the destructive colour. A usable one shows the
    // preview notes in muted text, and the label hides when there is nothing to say.
    QStringList messages = m_mapping.problems();
    const bool usable = m_mapping.isUsable();
    if (usable) {
        messages = m_mapping.previewNotes();
    }
    m_problems->setText(messages.join(QLatin1Char('\n')));
    m_problems->setStyleSheet(
        QStringLiteral("color: %1;").arg(usable ? p.mutedForeground.name() : p.destructive.name()));
    m_problems->setVisible(!messages.isEmpty());
    m_use->setEnabled(usable);
}

void CsvMappingDialog::use()
{
    // m_answered stops a second emission. A click on an unusable mapping is ignored.
    if (m_answered || !m_mapping.isUsable()) {
        return;
    }
    // If the full read fails, its error replaces the messages and the dialog stays open for
    // changes.
    auto result = m_mapping.readAll();
    if (!result) {
        m_problems->setText(result.error());
        m_problems->setVisible(true);
        return;
    }
    m_answered = true;
    // Sends the final layout, the mapping's header key and the transactions read, then closes with
    // accept.
    emit mapped(m_mapping.layout(), m_mapping.headerKey(), *result);
    accept();
}

} // namespace ui
