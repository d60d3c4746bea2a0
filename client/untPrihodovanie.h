#pragma once

// The receiving dialog: receives a whole purchase document (PrinyatDokument, or PrinyatTovar per row);
// its grid's cells can be edited (with an edit pending, every row goes in a call of its own). UI
// thread only.

#include "DocumentDialog.h"

namespace melnor {

class TForm4 : public DocumentDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
};

extern TForm4* Form4; // set by MelnorProgram while it lives

} // namespace melnor
