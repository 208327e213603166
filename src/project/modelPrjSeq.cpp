/*
 * Lists the sequence folders under a project's "raw" folder, one row each, with Y/N flags for the
 * sequence's data text file, synthetic text file and image archive, plus how many sample header
 * rows name that sequence as their file. Load rebuilds all rows inside a model reset; data,
 * headerData and Row only read the stored rows, so changes on disk show only after the next Load.
 * Row pointers stay valid until Load clears the list.
 */
#include "project/modelPrjSeq.h"

#include "project/Project.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

modelPrjSeq::~modelPrjSeq() = default;

int modelPrjSeq::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int modelPrjSeq::columnCount(const QModelIndex& parent) const
{
    // Five columns, matching the five header texts and the five cases in data.
    return parent.isValid() ? 0 : 5;
}

QVariant modelPrjSeq::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() < 0 || index.row() >= rows.size())
        return QVariant();
    const PrjSeqRow& r = rows.at(index.row());
    switch (index.column()) {
    case 0: return r.sequence;
    case 1: return r.dataFlag;
    case 2: return r.syntheticFlag;
    case 3: return r.zipFlag;
    case 4: return r.sampleCount;
    default: return QVariant();
    }
}

QVariant modelPrjSeq::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const headers[] = { "Sequence", "DATA file", "Synth file", "images.zip", "# of sample" };
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
        return QVariant();
    return QString::fromLatin1(headers[section]);
}

void modelPrjSeq::Load(const QString& projectPath)
{
    // Without a project there is no table to count in.
    const QMap<QString, int> counts = g_Project && !projectPath.isEmpty()
        ? g_Project->meta.CountValues(QStringLiteral("filename"))
        : QMap<QString, int>();
    beginResetModel();
    rows.clear();
    if (!projectPath.isEmpty()) {
        const QString raw = projectPath + QStringLiteral("/raw");
        // Hidden folders are the downloads' temporary copies, not sequences.
        QStringList names = QDir(raw).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Ignoring case first, then breaking ties case-sensitively so the order is fixed: "Abc"
        // and "abc" tie, and "Abc" comes first because upper-case letters compare lower.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        rows.reserve(names.size());
        // Existence is tested once, at load; a file added later still reads "N" until the next
        // Load.
        const auto flag = [](const QString& file) {
            return QFileInfo::exists(file) ? QStringLiteral("Y") : QStringLiteral("N");
        };
        for (const QString& name : names) {
            // Ends with a slash so the file names can be appended directly.
            const QString folder = raw + QLatin1Char('/') + name + QLatin1Char('/');
            rows.append(PrjSeqRow { name, flag(folder + name + QStringLiteral("_data.txt")),
                                    flag(folder + name + QStringLiteral("_synthetic.txt")),
                                    flag(folder + QStringLiteral("images.zip")), counts.value(name, 0) });
        }
    }
    endResetModel();
}

const PrjSeqRow* modelPrjSeq::Row(int row) const
{
    // Points into the list that the next Load clears, so callers must not keep it across a Load.
    return row >= 0 && row < rows.size() ? &rows.at(row) : nullptr;
}
