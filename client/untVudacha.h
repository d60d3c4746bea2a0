#pragma once

// The shipping dialog: ships a whole sales document (OtdatDokument, or OtdatTovar per row). UI thread
// only.

#include "DocumentDialog.h"

namespace melnor {

class TForm3 : public DocumentDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
};

extern TForm3* Form3; // set by MelnorProgram while it lives

} // namespace melnor
