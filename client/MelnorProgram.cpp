#include "MelnorProgram.h"

#include "untDMClient.h"
#include "untEnterClient.h"
#include "untGlobClient.h"
#include "untStartFormClient.h"
#include "untStudentMainClient.h"
#include "untUnlockClient.h"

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
    m_unlock = std::make_unique<TfrmUnlockClient>(m_main.get());
    frmUnlockClient = m_unlock.get();
    connect(m_splash.get(), &TfrmStartFormClient::closed, this, &MelnorProgram::ended);
}

MelnorProgram::~MelnorProgram()
{
    m_unlock.reset();
    m_login.reset(); // its listener's workers are done first
    m_main.reset();
    m_dataModule.reset();
    m_splash.reset();
    frmUnlockClient = nullptr;
    frmEnterClient = nullptr;
    frmStudentMainClient = nullptr;
    dmdDMClient = nullptr;
    frmStartFormClient = nullptr;
}

void MelnorProgram::start() { m_splash->show(); }
