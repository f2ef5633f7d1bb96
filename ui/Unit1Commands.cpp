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
#include "kit/BitmapFile.h"
#include "kit/BusyCursor.h"
#include "kit/ImageConvert.h"
#include "kit/WorkShare.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>

#include <algorithm>
#include <new>
#include <functional>
#include <vector>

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
    GraphTextReader reader("Graph.txt", *files_);
    const std::int32_t n = reader.NextNumber();
    // The count decides how much is made; it is checked before the first vertex.
    if (n > kMaxVertices)
        throw ETooManyVertices(Utf8(QStringLiteral("В файле \"Graph.txt\" %1 %2, а %3")
                                        .arg(n)
                                        .arg(QString::fromUtf8(VerticesWord(n)))
                                        .arg(TooManyVertices().toLower())));
    const PictureRun pictures(*this, n);
    try {
        for (std::int32_t i = 0; i < n; ++i) {
            const int y = std::uniform_int_distribution<int>(0, Area->height() - 1)(random_) + kAreaTop;
            const int x = std::uniform_int_distribution<int>(0, Area->width() - 1)(random_);
            CreatePoint(x, y);
            // Room for every vertex once the first stands, the size still growing with each: growing
            // the room one vertex at a time copies the matrix at each doubling, holding two at once.
            if (i == 0)
                state_.WeightMatrix.Reserve(static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory, the count shown is that of the markers made.
        ShowVertexCount();
        throw;
    }
    // Shown as soon as the vertices exist, as after creating them, so that a failure at a cell
    // still leaves the count of the markers on screen.
    ShowVertexCount();
    // The file holds a matrix column a line. The cells come a band of lines at a time and go into
    // the matrix a tile of rows at a time: stored as they come, each would land on a row, and a
    // page, of its own.
    WeightMatrixT& m = state_.WeightMatrix;
    const JobRunner shared = [](std::size_t jobs, const std::function<void(std::size_t)>& job) {
        kit::ShareItems(jobs, 1, [&](int, std::size_t i) { job(i); });
    };
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    constexpr std::size_t kBandCells = std::size_t{1} << 20;
    // A tile's cells of the band stay in the core's first cache while its rows are written.
    constexpr std::size_t kTileRows = 64;
    const std::size_t band = count > 0 ? std::clamp<std::size_t>(kBandCells / count, 1, count) : 0;
    std::vector<std::int32_t> cells(band * count);
    for (std::size_t first = 0; first < count; first += band) {
        const std::size_t lines = std::min(band, count - first);
        std::size_t delivered = 0;
        // The cells delivered, in file order: whole lines, then the first cells of one more.
        const auto store = [&] {
            const std::size_t whole = delivered / count;
            const std::size_t more = delivered % count;
            shared((count + kTileRows - 1) / kTileRows, [&](std::size_t tile) {
                const std::size_t end = std::min(count, (tile + 1) * kTileRows);
                for (std::size_t a = tile * kTileRows; a < end; ++a) {
                    std::int32_t* const row = m[a] + first;
                    const std::int32_t* const cell = cells.data() + a;
                    const std::size_t stored = whole + (a < more ? 1 : 0);
                    for (std::size_t b = 0; b < stored; ++b)
                        row[b] = cell[b * count];
                }
            });
        };
        try {
            reader.ReadNumbers(cells.data(), lines * count, delivered, shared);
        } catch (...) {
            store();
            throw;
        }
        store();
    }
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
        // 24 bits a pixel either way: the writer drops the unused byte of an opaque 32-bit picture.
        if (!writer.write(kit::ConvertedHere(picture, QImage::Format_RGB32)))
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
