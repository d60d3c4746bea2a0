/*
 * Builds the client's windows and data module once, in the constructor, and tears them down in the
 * destructor. Each object is owned by a unique_ptr member, and a plain global pointer beside it
 * gives other code access without ownership. The data module is bound to the windows as they are
 * made, so lists fetched later reach them. The splash's closed signal is passed on as ended.
 */
#include "MelnorProgram.h"

#include "untDMClient.h"
#include "untEnterClient.h"
#include "untGlobClient.h"
#include "untHistoryClient.h"
#include "untNewTovar.h"
#include "untOtborSort.h"
#include "untPrihodovanie.h"
#include "untStartFormClient.h"
#include "untStudentMainClient.h"
#include "untUnlockClient.h"
#include "untVudacha.h"

namespace melnor {

// The order matters: the main window is handed as parent to the history window and the dialogs,
// and the data module must exist before anything is bound to it.
MelnorProgram::MelnorProgram(const ClientSettings& settings)
{
    CurrentUser = TCurrentUser();
    m_splash = std::make_unique<TfrmStartFormClient>();
    frmStartFormClient = m_splash.get();
    m_login = std::make_unique<TfrmEnterClient>(settings);
    frmEnterClient = m_login.get();
    m_main = std::make_unique<TfrmStudentMainClient>();
    frmStudentMainClient = m_main.get();
    m_dataModule = std::make_unique<TdmdDMClient>(settings);
    dmdDMClient = m_dataModule.get();
    m_main->bindDataSources(*m_dataModule);
    m_history = std::make_unique<TfrmHistoryClient>(m_main.get());
    frmHistoryClient = m_history.get();
    m_history->bindDataSources(*m_dataModule);
    m_editor = std::make_unique<TForm1>(m_main.get());
    Form1 = m_editor.get();
    m_filter = std::make_unique<TForm2>(m_main.get());
    Form2 = m_filter.get();
    m_unlock = std::make_unique<TfrmUnlockClient>(m_main.get());
    frmUnlockClient = m_unlock.get();
    m_shipping = std::make_unique<TForm3>(m_main.get());
    Form3 = m_shipping.get();
    // Shipping works on the sales list, receiving on the purchases list.
    m_shipping->bind(m_dataModule->cdsProdaji, m_dataModule->dsrProdaji);
    m_shipping->setWholeDocument(settings.wholeDocument);
    m_receiving = std::make_unique<TForm4>(m_main.get());
    Form4 = m_receiving.get();
    m_receiving->bind(m_dataModule->cdsZakupki, m_dataModule->dsrZakupki);
    m_receiving->setWholeDocument(settings.wholeDocument);
    connect(m_splash.get(), &TfrmStartFormClient::closed, this, &MelnorProgram::ended);
}

// Left to themselves, the members would go in reverse order of declaration, the data module before
// the main window bound to it. Here the children go first, then their parent, then the data they
// show.
MelnorProgram::~MelnorProgram()
{
    m_receiving.reset();
    m_shipping.reset();
    m_unlock.reset();
    m_filter.reset();
    m_editor.reset();
    m_history.reset();
    m_login.reset(); // its listener's workers are done first
    m_main.reset();
    m_dataModule.reset();
    m_splash.reset();
    // Resetting an owner does not touch the plain global copy of its address, so each is cleared
    // by hand.
    frmUnlockClient = nullptr;
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    frmHistoryClient = nullptr;
    frmEnterClient = nullptr;
    frmStudentMainClient = nullptr;
    dmdDMClient = nullptr;
    frmStartFormClient = nullptr;
}

void MelnorProgram::start() { m_splash->show(); }

} // namespace melnor
