#include "Unit3.h"

#include "kit/Controls.h"
#include "kit/ErrorGuard.h"

TForm3::TForm3(plexaro::GraphState& state, Forms& forms)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , state_(state)
    , forms_(forms)
{
    const kit::DesignScale scale = kit::DesignScale::ForScreen();
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Таблица весов"));
    setFont(kit::SansFont(scale.FontHeight()));
    setFixedSize(scale.Scale(492), scale.Scale(353));

    SpeedButton1 = new kit::SpeedButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(scale.Rect(200, 320, 113, 25));
    SpeedButton1->SetCaption(QStringLiteral("OK"));
    connect(SpeedButton1, &QToolButton::clicked, this, kit::Guarded([this] { SpeedButton1Click(SpeedButton1); }));
}

void TForm3::SpeedButton1Click(QObject*)
{
    close();
}
