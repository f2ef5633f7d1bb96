// SPDX-License-Identifier: MIT
#include "UndoCommands.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSet>

namespace undo {

std::size_t TextBytes(const QString& text)
{
    return sizeof(QString) + static_cast<std::size_t>(text.capacity()) * sizeof(QChar);
}

QPoint Position(const kit::Image& marker)
{
    return QPoint(marker.Left(), marker.Top());
}

void MoveMarker(kit::Image& marker, QPoint to)
{
    marker.SetLeft(to.x());
    marker.SetTop(to.y());
}

// The markers from index `from` on; equal pictures share one copy, so 5000 markers of one file
// hold its pixels once.
MarkerRecords Records(const std::vector<kit::Image*>& markers, std::size_t from)
{
    MarkerRecords records;
    records.reserve(markers.size() - from);
    QImage last;
    for (std::size_t i = from; i < markers.size(); ++i) {
        kit::Image& marker = *markers[i];
        QImage picture = marker.Picture();
        if (picture == last)
            picture = last;
        else
            last = picture;
        records.push_back({marker.objectName(), Position(marker), picture, !marker.Hint().isEmpty()});
    }
    return records;
}

std::size_t Bytes(const MarkerRecords& records)
{
    std::size_t bytes = VectorBytes(records);
    QSet<qint64> pictures;
    for (const MarkerRecord& r : records) {
        bytes += TextBytes(r.name) - sizeof(QString);
        if (!r.picture.isNull() && !pictures.contains(r.picture.cacheKey())) {
            pictures.insert(r.picture.cacheKey());
            bytes += static_cast<std::size_t>(r.picture.sizeInBytes());
        }
    }
    return bytes;
}

// A marker made again as CreatePoint made it, over every marker made before.
void Append(GraphView& form, const MarkerRecord& record)
{
    kit::Image* marker = form.NewMarker();
    marker->SetPicture(record.picture);
    if (record.name.isEmpty())
        return;
    form.PlaceMarker(marker, record.position.x(), record.position.y(), record.name);
    if (record.hinted)
        marker->SetHint(record.name);
}

// Brings the markers to the records: those that already match in name and picture from the first on
// stay and are moved; the rest are destroyed and made again, so the stacking order is the records'.
void ShowMarkers(GraphView& form, const MarkerRecords& target)
{
    const MarkerBatch batch(form);
    const std::vector<kit::Image*> current = form.Markers();
    std::size_t keep = 0;
    while (keep < current.size() && keep < target.size() && current[keep]->objectName() == target[keep].name
           && current[keep]->Picture() == target[keep].picture)
        ++keep;
    for (std::size_t i = current.size(); i-- > keep;)
        delete current[i];
    for (std::size_t i = 0; i < keep; ++i) {
        MoveMarker(*current[i], target[i].position);
        current[i]->SetHint(target[i].hinted ? target[i].name : QString());
    }
    for (std::size_t i = keep; i < target.size(); ++i)
        Append(form, target[i]);
}

} // namespace undo
