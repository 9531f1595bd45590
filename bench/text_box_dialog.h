// The programmer window's template with only its message list bound, as the
// message-list benchmarks use it.
#pragma once

#include "platform/afxwin.h"
#include "programmer/text_box.h"

namespace benchtextbox {

class ListDialog : public CDialog {
public:
    ListDialog() : CDialog(102) {}
    CTextBox list;
    CFont font;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1161, list); }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        font.CreatePointFont(100, "Courier New");
        list.SetFont(&font);
        list.InitStorage(300, 130);
        return TRUE;
    }

public:
    // Creates the window and lets it come up on the screen first, as before an update.
    void CreateShown()
    {
        Create(102);
        MSG msg;
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
    }
};

}  // namespace benchtextbox
