#include "app/tarvel_app.h"

#include "app/navigator_dlg.h"

BEGIN_MESSAGE_MAP(CTarvelApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// No name of its own: the executable's file name is the application's name.
CTarvelApp::CTarvelApp() : CWinApp(nullptr) {}

CTarvelApp::~CTarvelApp() = default;

// The whole run happens here; FALSE ends the program without a message loop.
BOOL CTarvelApp::InitInstance()
{
    CNavigatorDlg dlg(nullptr);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    return FALSE;
}
