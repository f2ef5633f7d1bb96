// SPDX-License-Identifier: MIT
// The main window's commands on the whole graph: a new graph, the load of "Graph.txt", the save
// of "Graph.txt" and "Graph.bmp", and the step the weight table records.
#include "Unit1.h"

#include "Unit1Parts.h"
#include "CountWord.h"
#include "Errors.h"
#include "GraphState.h"
#include "GraphTextFile.h"
#include "Limits.h"
#include "SafeFile.h"
#include "Undo.h"
#include "kit/BusyCursor.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>

using namespace plexaro;
using namespace unit1;

namespace {

// Pauses a control's repainting while many of its child controls come or go: each would add its
// rectangle to the window's dirty region one at a time, a union that grows with them, and be
// repainted as a dirty widget of its own. Resuming repaints the whole control once.
class UpdatesPaused {
public:
    explicit UpdatesPaused(QWidget* control)
        : control_(control->updatesEnabled() ? control : nullptr)
    {
        if (control_)
            control_->setUpdatesEnabled(false);
    }
    ~UpdatesPaused()
    {
        if (control_)
            control_->setUpdatesEnabled(true);
    }
    UpdatesPaused(const UpdatesPaused&) = delete;
    UpdatesPaused& operator=(const UpdatesPaused&) = delete;

private:
    QWidget* control_;
};

} // namespace

void TForm1::NewGraph()
{
    state_.Reset();
    Area->AssignPicture(*Empty);
    ShowCountTexts(QStringLiteral("0"), QStringLiteral("0"));
    ComboBox2->setEditText(QString());

    // Including the remains of a failed creation.
    const std::vector<kit::Image*> markers = Markers();
    const UpdatesPaused paused(client_);
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        delete *it;
}

void TForm1::LoadGraph()
{
    const MarkerBatch batch(*this);
    Reseed();
    state_.PointCount = 0;
    state_.EdgeStarted = 0;
    GraphTextReader reader;
    const std::int32_t n = reader.NextNumber();
    // The count decides how much is made; it is checked before the first vertex.
    if (n > kMaxVertices)
        throw ETooManyVertices(Utf8(QStringLiteral("В файле \"Graph.txt\" %1 %2, а %3")
                                        .arg(n)
                                        .arg(QString::fromUtf8(VerticesWord(n)))
                                        .arg(TooManyVertices().toLower())));
    const PictureRun pictures(*this, n);
    for (std::int32_t i = 0; i < n; ++i) {
        const int y = std::uniform_int_distribution<int>(0, Area->height() - 1)(random_) + kAreaTop;
        const int x = std::uniform_int_distribution<int>(0, Area->width() - 1)(random_);
        CreatePoint(x, y);
        // Room for every vertex once the first stands, the size still growing with each: growing the
        // room one vertex at a time copies the matrix at each doubling, holding two of them at once.
        if (i == 0)
            state_.WeightMatrix.Reserve(static_cast<std::size_t>(n));
    }
    // Shown as soon as the vertices exist, as after creating them, so that a failure at a cell
    // still leaves the count of the markers on screen.
    ShowVertexCount();
    WeightMatrixT& m = state_.WeightMatrix;
    for (std::int32_t b = 0; b < n; ++b)
        for (std::int32_t a = 0; a < n; ++a)
            m[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = reader.NextNumber();
    reader.Finish();
    DrawGraph();
}

void TForm1::SaveBitmap()
{
    for (kit::Image* image : Markers()) {
        // 64-bit, then clipped: a stamp beyond kFarPosition falls off the picture either way.
        Area->GetCanvas().Draw(kit::ClipPosition(image->Left()),
                               kit::ClipPosition(std::int64_t(image->Top()) - kAreaTop), image->ShownPicture());
    }
    if (!Area->HasPicture())
        return;
    const QImage& picture = Area->Picture();

    // Encoded in memory first, then written by the same rules as "Graph.txt".
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        if (!writer.write(picture.convertToFormat(QImage::Format_RGB888)))
            throw plexaro::Exception("Stream write error");
    }
    const QString name = QStringLiteral("Graph.bmp");
    std::optional<SafeFile> file;
    try {
        file.emplace(Utf8(name));
    } catch (const EInOutError& e) {
        QString reason = QString::fromLocal8Bit(std::strerror(e.SystemError));
        while (!reason.isEmpty() && (reason.back() == QLatin1Char('.') || reason.back().isSpace()))
            reason.chop(1);
        throw plexaro::Exception(
            Utf8(QStringLiteral("Cannot create file \"%1\". %2").arg(QFileInfo(name).absoluteFilePath(), reason)));
    }
    try {
        file->Write(bytes.constData(), std::size_t(bytes.size()));
        file->Commit();
    } catch (const EInOutError&) {
        throw plexaro::Exception("Stream write error");
    }
}

void TForm1::N2Click(QObject*)
{
    history_->RecordGraph([this] { NewGraph(); }, QStringLiteral("новый граф"));
}

void TForm1::RecordMatrixStep(const std::function<void()>& change)
{
    history_->RecordMatrix(change);
}

void TForm1::N3Click(QObject*)
{
    const kit::BusyCursor busy;
    SaveGraph(state_.WeightMatrix);
    SaveBitmap();
}

void TForm1::N10Click(QObject*)
{
    const kit::BusyCursor busy;
    history_->RecordGraph(
        [this] {
            NewGraph();
            LoadGraph();
        },
        QStringLiteral("загрузка графа"));
}
