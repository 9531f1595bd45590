// The application object: runs the navigator as the program's main window and
// ends the program when it has ended.
#pragma once

#include "platform/afxwin.h"

class CTarvelApp : public CWinApp {
public:
    CTarvelApp();
    ~CTarvelApp() override;

    BOOL InitInstance() override;

protected:
    DECLARE_MESSAGE_MAP()
};

extern CTarvelApp theApp;
