// Dialogs built from the program's templates: geometry, texts and styles.
#include <gtest/gtest.h>

#include <string>

#include "platform/afxwin.h"
#include "platform/dlgtemplate.h"
#include "res/resources.h"
#include "tests/support/gui.h"

namespace {

// Adds nothing to CDialog; it gives the test a concrete dialog to construct from a template id.
class TemplateDialog : public CDialog {
public:
    explicit TemplateDialog(UINT id) : CDialog(id) {}
};

// Installs the program's resource table for each test and removes it afterwards, so
// FindDialogTemplate and Create see the templates only during the test.
class DialogTemplateTest : public ::testing::Test {
protected:
    // Must run before any template lookup or Create.
    void SetUp() override { platform::SetResourceTable(res::ProgramResources()); }
    void TearDown() override { platform::SetResourceTable(nullptr); }
};

// Control rectangles relative to the dialog's client area, in pixels.
RECT ClientRectOf(HWND dialog, HWND control)
{
    RECT r;
    ::GetWindowRect(control, &r);
    // Both corners are converted separately, so the width and height stay those of the window
    // rectangle.
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(dialog, &tl);
    ::ScreenToClient(dialog, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

// For each template the built dialog must match it in caption, client size, extended style and
// every control's place, size, style and text.
TEST_F(DialogTemplateTest, EveryTemplateBuildsWithItsGeometryTextsAndStyles)
{
    const struct {
        int id;
        const char* picture;
    } kTemplates[] = {{102, "template_102_programmer"},
                      {103, "template_103_terminal"},
                      {104, "template_104_navigator"},
                      {106, "template_106_analyzer"}};
    // Each case also names the picture saved of the finished dialog.
    for (const auto& c : kTemplates) {
        SCOPED_TRACE(c.id);
        const platform::DialogTemplate* t = platform::FindDialogTemplate(c.id);
        ASSERT_NE(t, nullptr);
        TemplateDialog dlg(static_cast<UINT>(c.id));
        ASSERT_TRUE(dlg.Create(static_cast<UINT>(c.id)));
        EXPECT_TRUE(dlg.IsWindowVisible());
        CString caption;
        dlg.GetWindowText(caption);
        EXPECT_EQ(caption, t->caption);
        CRect client;
        dlg.GetClientRect(&client);
        // Template sizes are in dialog units; the client area must equal their pixel conversion.
        EXPECT_EQ(client.Width(), platform::DluToPixelsX(t->cx));
        EXPECT_EQ(client.Height(), platform::DluToPixelsY(t->cy));
        // GetExStyle must return the template's extended style exactly.
        EXPECT_EQ(dlg.GetExStyle(), t->exStyle);
        for (size_t i = 0; i < t->controlCount; ++i) {
            const platform::ControlTemplate& ct = t->controls[i];
            SCOPED_TRACE(ct.id);
            // Controls with id -1 cannot be looked up with GetDlgItem and are skipped.
            if (ct.id == -1)
                continue;
            CWnd* control = dlg.GetDlgItem(ct.id);
            ASSERT_NE(control, nullptr);
            // Positions are compared in client coordinates, matching the template's x and y.
            RECT r = ClientRectOf(dlg.m_hWnd, control->m_hWnd);
            EXPECT_EQ(r.left, platform::DluToPixelsX(ct.x));
            EXPECT_EQ(r.top, platform::DluToPixelsY(ct.y));
            EXPECT_EQ(r.right - r.left, platform::DluToPixelsX(ct.cx));
            EXPECT_EQ(r.bottom - r.top, platform::DluToPixelsY(ct.cy));
            EXPECT_EQ(control->GetStyle(), ct.style);
            CString text;
            control->GetWindowText(text);
            EXPECT_EQ(text, ct.text);
        }
        // Pending messages are handled before the picture is taken, and saving must give a
        // non-empty result.
        testsupport::PumpMessages();
        EXPECT_FALSE(testsupport::SaveWindowPicture(dlg.m_hWnd, c.picture).empty());
    }
}

}  // namespace
