#pragma once

#include "import/CsvMapping.h"
#include "ui/components/StyledDialog.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace ui {

// "Map Columns": the settings of a CSV file's layout, each pre-filled by the guess (or by the
// layout the file was read with), and the first rows as they will be read with them. Every change
// goes to the mapping and the preview follows. "Use These Columns" reads the whole file and emits
// mapped() before it closes; closing it any other way only rejects it. Opened with open(); it
// deletes itself when closed.
class CsvMappingDialog final : public StyledDialog
{
    Q_OBJECT
public:
    CsvMappingDialog(const QString& fileName, import::CsvMapping mapping, const QString& description, QWidget* parent);

    const import::CsvMapping& mapping() const { return m_mapping; }
    QTableWidget* preview() const { return m_preview; }
    QPushButton* useButton() const { return m_use; }

signals:
    // The layout chosen, its header key (empty without a header row) and the whole file read with it.
    void mapped(const import::CsvLayout& layout, const QString& headerKey, const import::StatementResult& result);

private:
    QComboBox* addChoice(QWidget* grid, int row, int column, const QString& label, const QString& objectName);
    void fillFromLayout();
    void fillColumnChoices();
    void readChoices();
    void showState();
    void use();

    import::CsvMapping m_mapping;
    bool m_filling = false;
    QComboBox* m_delimiter = nullptr;
    QComboBox* m_encoding = nullptr;
    QComboBox* m_lineEnd = nullptr;
    QComboBox* m_headerRow = nullptr;
    QComboBox* m_date = nullptr;
    QComboBox* m_description = nullptr;
    QComboBox* m_amountMode = nullptr;
    QComboBox* m_amount = nullptr;
    QComboBox* m_debit = nullptr;
    QComboBox* m_credit = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_category = nullptr;
    QComboBox* m_account = nullptr;
    QComboBox* m_institution = nullptr;
    QComboBox* m_reference = nullptr;
    QComboBox* m_dateOrder = nullptr;
    QComboBox* m_decimal = nullptr;
    QComboBox* m_sign = nullptr;
    QList<QWidget*> m_amountParts[3]; // the label and choice of each amount mode
    QTableWidget* m_preview = nullptr;
    QLabel* m_previewCaption = nullptr;
    QLabel* m_problems = nullptr;
    QPushButton* m_use = nullptr;
    bool m_answered = false;
};

} // namespace ui
