// SPDX-License-Identifier: MIT
// The main window's search toolbar: the lists its boxes offer, the three searches, and what they
// tell a screen reader.
#include "Unit1.h"

#include "Unit1Parts.h"
#include "GraphQueries.h"
#include "IntegerText.h"
#include "kit/Accessibility.h"
#include "kit/AccessibleField.h"

#include <QComboBox>
#include <QLineEdit>

using namespace plexaro;
using namespace unit1;

namespace {

// "Найдено вершин: 2: 4, 6": how many, then which, the rest counted.
QString FoundText(const QString& what, std::size_t count, const QStringList& named)
{
    QString text = QStringLiteral("%1: %2").arg(what).arg(count);
    if (!named.isEmpty())
        text += QStringLiteral(": ") + named.join(QStringLiteral(", "));
    if (count > std::size_t(named.size()))
        text += QStringLiteral(" и еще %1").arg(count - std::size_t(named.size()));
    return text;
}

QString FoundVertices(const std::vector<std::int32_t>& found, std::size_t named = kNamedFound)
{
    QStringList texts;
    for (std::size_t i = 0; i < found.size() && i < named; ++i)
        texts << QString::number(found[i]);
    return FoundText(QStringLiteral("Найдено вершин"), found.size(), texts);
}

// A list that opens fills its box anew, which takes the selection a Tab made: "Text unselected"
// would be read before the list.
void QuietWhileTheListFills(QComboBox* box)
{
    if (box->lineEdit())
        kit::QuietUntilFocused(box->lineEdit());
}

} // namespace

bool TForm1::DoubleNum(QComboBox* ComboBox, std::int32_t Num)
{
    // Entries listed as values compare as they are: no text to convert, and none can fail.
    if (const auto* box = dynamic_cast<const kit::ComboBox*>(ComboBox))
        if (const plexaro::DecimalTextIndex* values = box->Values())
            return values->Find(Num) != plexaro::DecimalTextIndex::npos;
    TextList entries;
    for (int i = 0; i < ComboBox->count(); ++i)
        entries.push_back(Utf8(ComboBox->itemText(i)));
    return plexaro::DoubleNum(Num, entries);
}

bool TForm1::Enter(const QString& Text)
{
    return plexaro::Enter(Utf8(Text));
}

void TForm1::ComboBox1DropDown(QObject*)
{
    QuietWhileTheListFills(ComboBox1);
    ComboBox1->Clear();
    ComboBox1->setEditText(Text(static_cast<std::int32_t>(state_.WeightMatrix.size())));
    ComboBox1->AddValues(NumberList(state_.PointCount));
}

void TForm1::ComboBox2DropDown(QObject*)
{
    QuietWhileTheListFills(ComboBox2);
    ComboBox2->Clear();
    ComboBox2->AddValues(DegreeList(state_.WeightMatrix));
}

void TForm1::ComboBox3DropDown(QObject*)
{
    QuietWhileTheListFills(ComboBox3);
    ComboBox3->Clear();
    ComboBox3->AddValues(WeightList(state_.WeightMatrix));
}

// Each search starts from a full redraw, which erases every earlier highlight, and shows no message.
void TForm1::SpeedButton2Click(QObject*)
{
    DrawGraph();
    std::vector<std::int32_t> found;
    if (Enter(ComboBox1->currentText()))
        found = MatchNumber(StrToInt(Utf8(ComboBox1->currentText())), state_.WeightMatrix.size());
    for (const std::int32_t k : found)
        ShowPointNum(k);
    highlighted_ = found.empty() ? QString() : FoundVertices(found, kRecalledFound);
    Tell(FoundVertices(found));
}

void TForm1::SpeedButton3Click(QObject*)
{
    DrawGraph();
    std::vector<std::int32_t> found;
    if (Enter(ComboBox2->currentText()))
        found = MatchDegree(StrToInt(Utf8(ComboBox2->currentText())), state_.WeightMatrix);
    for (const std::int32_t k : found)
        ShowPointNum(k);
    highlighted_ = found.empty() ? QString() : FoundVertices(found, kRecalledFound);
    Tell(FoundVertices(found));
}

void TForm1::SpeedButton4Click(QObject*)
{
    DrawGraph();
    // No bound on the list's length: the list may be stale or hold more weights than there are
    // vertices, and a weight that is plainly there must still be found.
    const std::int32_t weight = Enter(ComboBox3->currentText()) ? StrToInt(Utf8(ComboBox3->currentText())) : 0;
    // Weight 0 matches nothing.
    if (weight != 0)
        ShowEdgesOfWeight(weight);
    // An edge stored in both mirror cells is two matches, yet one edge.
    const FoundEdges found = EdgesOfWeight(weight, state_.WeightMatrix, kRecalledFound);
    QStringList named;
    for (const auto& [p, q] : found.named)
        named << QStringLiteral("%1 - %2").arg(p).arg(q);
    highlighted_ = found.count == 0 ? QString() : FoundText(QStringLiteral("Найдено ребер"), found.count, named);
    Tell(FoundText(QStringLiteral("Найдено ребер"), found.count, named.mid(0, qsizetype(kNamedFound))));
}

QString TForm1::AreaDescription() const
{
    const QString keys = QString::fromUtf8(kKeys);
    return highlighted_.isEmpty() ? keys : QStringLiteral("Выделено: %1. %2").arg(highlighted_, keys);
}
