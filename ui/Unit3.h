#pragma once
// The weight table: every cell of the matrix as an editable table of texts.
#include "Forms.h"

#include <QWidget>

namespace kit {
class SpeedButton;
}

namespace plexaro {
class GraphState;
}

class TForm3 : public QWidget {
public:
    TForm3(plexaro::GraphState& state, Forms& forms);

    kit::SpeedButton* SpeedButton1;

    void SpeedButton1Click(QObject* Sender);

private:
    plexaro::GraphState& state_;
    Forms& forms_;
};
