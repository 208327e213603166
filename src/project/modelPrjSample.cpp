/*
 * Shows the samples of the open project as an eleven-column read-only table whose cells are read
 * from g_Project's sample header table on every call, so nothing is cached here. Each column is
 * described by the kColumns entry at its position: most cells are the header table value named by
 * metaColumn, the two computed columns report whether the row's particle or image archive exists,
 * and the type column turns the stored letter into a word. Reset only tells attached views to ask
 * again. SampleIdsWhere goes through data, so it matches on the displayed text.
 */
#include "project/modelPrjSample.h"

#include "project/Project.h"

namespace {
// One entry per displayed column; the header text is always set, the tooltip and source column may
// be null.
struct ColumnDef {
    const char* header;
    const char* tooltip;
    const char* metaColumn; // null for the computed columns
};

// Entries sit at the positions named by the Column enum (sample id at 0, the processed flags at 9
// and 10); data and headerData index this array directly by column, so inserting a column means
// renumbering the enum too.
const ColumnDef kColumns[modelPrjSample::ColumnCount] = {
    { "Sample ID", nullptr, "profileid" },
    { "Source Seq.", nullptr, "filename" },
    { "Date & Time", nullptr, "sampledatetime" },
    { "Station ID", nullptr, "stationid" },
    { "Lat.", "Latitude", "latitude" },
    { "Long.", "Longitude", "longitude" },
    { "1st img.", "First image", "firstimage" },
    { "Last img.", "Last image", "endimg" },
    { "Type", nullptr, "sampletype" },
    { "Data proc.", "Data processed", nullptr },
    { "Img. proc.", "Image processed", nullptr },
};

QString yesNo(bool yes)
{
    return yes ? QStringLiteral("Yes") : QStringLiteral("No");
}
}

modelPrjSample::~modelPrjSample() = default;

int modelPrjSample::rowCount(const QModelIndex& parent) const
{
    // Rows are counted again at each call, so a table that grew or shrank is seen once views
    // re-query after Reset.
    return parent.isValid() || !g_Project ? 0 : g_Project->meta.rows.size();
}

int modelPrjSample::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant modelPrjSample::data(const QModelIndex& index, int role) const
{
    // The row is bounded by the table's current size, not by what the view last knew.
    if (!index.isValid() || role != Qt::DisplayRole || !g_Project || index.row() < 0
        || index.row() >= g_Project->meta.rows.size() || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    const RAMCsv& meta = g_Project->meta;
    const uint32_t row = static_cast<uint32_t>(index.row());
    switch (index.column()) {
    // The archives are looked up at each paint by the row's profileid, giving "Yes" or "No".
    case ColDataProcessed:
        return yesNo(g_Project->ParticuleZipExists(meta.GetValue(row, QStringLiteral("profileid"))));
    case ColImagesProcessed:
        return yesNo(g_Project->ImagesZipExists(meta.GetValue(row, QStringLiteral("profileid"))));
    // Column 8 is the type: "P" shows "Depth", "T" shows "Time", any other text, empty included,
    // is shown as stored.
    case 8: {
        const QString type = meta.GetValue(row, QStringLiteral("sampletype"));
        if (type == QLatin1String("P"))
            return QStringLiteral("Depth");
        if (type == QLatin1String("T"))
            return QStringLiteral("Time");
        return type;
    }
    default:
        // Only columns with a non-null metaColumn reach here; the computed ones return above.
        return meta.GetValue(row, QString::fromLatin1(kColumns[index.column()].metaColumn));
    }
}

QVariant modelPrjSample::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kColumns[section].header);
    if (role == Qt::ToolTipRole && kColumns[section].tooltip)
        return QString::fromLatin1(kColumns[section].tooltip);
    return QVariant();
}

// There is no cache to clear: an empty reset makes every attached view reread rows, columns and
// cells.
void modelPrjSample::Reset()
{
    beginResetModel();
    endResetModel();
}

QStringList modelPrjSample::SampleIdsWhere(int column, const QString& value) const
{
    QStringList ids;
    const int n = rowCount();
    for (int r = 0; r < n; ++r) {
        // Compares displayed text, so for the type column the value must be "Depth" or "Time", and
        // for the processed columns "Yes" or "No".
        if (data(index(r, column)).toString() == value)
            ids << data(index(r, ColSampleId)).toString();
    }
    return ids;
}
