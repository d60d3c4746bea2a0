#pragma once

// The client program's windows, made once in their order and kept until the end: the splash, the
// login window, the storekeeper window, the data module, the goods history, the editor, the filter,
// the unlock dialog, the shipping and receiving dialogs. The program ends when the
// splash closes. UI thread only; one at a time.

#include "ClientSettings.h"

#include <QObject>
#include <memory>

namespace melnor {

class TfrmStartFormClient;
class TfrmEnterClient;
class TfrmStudentMainClient;
class TdmdDMClient;
class TfrmHistoryClient;
class TfrmUnlockClient;
class TForm1;
class TForm2;
class TForm3;
class TForm4;

class MelnorProgram : public QObject {
    Q_OBJECT

public:
    explicit MelnorProgram(const ClientSettings& settings);
    ~MelnorProgram() override;
    // Shows the splash, which hands over to the login window after a second.
    void start();

signals:
    void ended();

private:
    std::unique_ptr<TfrmStartFormClient> m_splash;
    std::unique_ptr<TfrmEnterClient> m_login;
    std::unique_ptr<TfrmStudentMainClient> m_main;
    std::unique_ptr<TdmdDMClient> m_dataModule;
    std::unique_ptr<TfrmHistoryClient> m_history;
    std::unique_ptr<TForm1> m_editor;
    std::unique_ptr<TForm2> m_filter;
    std::unique_ptr<TfrmUnlockClient> m_unlock;
    std::unique_ptr<TForm3> m_shipping;
    std::unique_ptr<TForm4> m_receiving;
};

} // namespace melnor
