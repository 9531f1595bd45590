// Message boxes and file dialogs, all through one replaceable hook.
#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QThread>

#include "platform/wnd_qt.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>

#include "platform/afxwin.h"
#include "platform/exception_report.h"
#include "platform/modalbox.h"
#include "platform/wnd_private.h"

namespace platform {
namespace {

// When set, MessageBoxA and CFileDialog::DoModal pass their requests to this hook instead of
// showing toolkit dialogs. It is atomic so any thread may set or read it.
std::atomic<ModalBoxHook*> g_hook{nullptr};

// Toolkit widgets are only shown on the thread owning the QCoreApplication instance. Without an
// instance this is false, and the toolkit box and dialog return 0 or false without showing
// anything.
bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QWidget* OwnerWidget(HWND owner)
{
    // A window is used as parent only when it belongs to the calling thread. An unknown handle or
    // a window of another thread gives a dialog with no parent.
    HWND__* w = Lookup(owner);
    return w && w->thread == std::this_thread::get_id() ? w->widget.data() : nullptr;
}

// Runs a toolkit dialog modally; the thread keeps serving its own messages
// meanwhile, calls from other threads included.
int RunToolkitModal(QDialog* d)
{
    // open() is used rather than a toolkit event loop, so the loop below keeps dispatching the
    // program's own messages through PeekMessageA. done and result are captured by reference and
    // live on this frame for as long as the dialog runs.
    d->setWindowModality(Qt::ApplicationModal);
    bool done = false;
    int result = 0;
    QObject::connect(d, &QDialog::finished, [&](int r) {
        done = true;
        result = r;
        // The box may end inside the toolkit's own event handling; the loop
        // below must not then sleep until some unrelated event comes.
        WakeThisThread();
    });
    d->open();
    MSG msg;
    while (!done) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is posted again so the enclosing loop also ends. Rejecting the dialog
            // finishes it with the rejected result before the loop is left.
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                d->reject();
                break;
            }
            // Messages take the same pre-translation path as the main loop, so dialog keyboard
            // handling of the program's windows keeps working while the box is open.
            if (!AfxPreTranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            continue;
        }
        // A call served by PeekMessage may have ended the box.
        if (!done)
            WaitForWork();
    }
    return result;
}

int ToolkitMessageBox(const MessageBoxRequest& r)
{
    if (!OnGuiThread())
        return 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Only the four standard icon values map to toolkit icons; any other icon bits give a box with
    // no icon.
    switch (r.type & MB_ICONMASK) {
    case MB_ICONHAND: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONASTERISK: icon = QMessageBox::Information; break;
    default: break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        int id;
    };
    static const Choice kOk[] = {{QMessageBox::Ok, IDOK}};
    static const Choice kOkCancel[] = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    static const Choice kAbortRetryIgnore[] = {
        {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    static const Choice kYesNoCancel[] = {
        {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    static const Choice kYesNo[] = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    static const Choice kRetryCancel[] = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    const Choice* choices = kOk;
    size_t count = 1;
    // MB_OK and any unlisted type fall through to the single OK button.
    switch (r.type & MB_TYPEMASK) {
    case MB_OKCANCEL: choices = kOkCancel; count = 2; break;
    case MB_ABORTRETRYIGNORE: choices = kAbortRetryIgnore; count = 3; break;
    case MB_YESNOCANCEL: choices = kYesNoCancel; count = 3; break;
    case MB_YESNO: choices = kYesNo; count = 2; break;
    case MB_RETRYCANCEL: choices = kRetryCancel; count = 2; break;
    default: break;
    }
    QMessageBox::StandardButtons buttons;
    for (size_t i = 0; i < count; ++i)
        buttons |= choices[i].button;
    // Caption and text are read as UTF-8.
    QMessageBox box(icon, QString::fromUtf8(r.caption.c_str()), QString::fromUtf8(r.text.c_str()), buttons,
                    OwnerWidget(r.owner));
    // As the windowing system's boxes are: in the dialogs' font, with plain
    // buttons that show the focus and the default as the dialogs' do.
    box.setFont(FontForFace("MS Sans Serif", PointsToPixels(80)));
    for (QAbstractButton* b : box.buttons()) {
        b->setIcon(QIcon());
        if (auto* push = qobject_cast<QPushButton*>(b))
            PaintAsPushButton(push);
    }
    RunToolkitModal(&box);
    // The pressed standard button is mapped back to its ID. A box closed without a listed button
    // (the window closed, say) gives IDOK for a one-button box and IDCANCEL otherwise. An MB_YESNO
    // box closed that way returns IDCANCEL, which is not one of its own choices.
    QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (size_t i = 0; i < count; ++i)
        if (choices[i].button == pressed)
            return choices[i].id;
    return count == 1 ? IDOK : IDCANCEL;
}

QString ToolkitFilter(const std::string& filter)
{
    // Turns "text|patterns|..." pairs into the toolkit's form. For example "Hex files
    // (*.hex)|*.hex;*.eep|All files (*.*)|*.*|" splits into five parts; pairs 0 and 2 become "Hex
    // files (*.hex *.eep)" and "All files (*)", joined by ";;". The trailing empty part has no
    // partner and is skipped.
    QStringList parts = QString::fromUtf8(filter.c_str()).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        // An empty description ends the list, as the empty text after a double bar does.
        if (text.isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p.trimmed() == "*.*")
                p = "*";
        // The toolkit reads the patterns from the last parentheses.
        int paren = text.lastIndexOf('(');
        // A description that begins with '(' keeps its parentheses, because paren must be above 0
        // to cut.
        if (text.endsWith(')') && paren > 0)
            text = text.left(paren).trimmed();
        out << QString("%1 (%2)").arg(text, patterns.join(' ').trimmed());
    }
    return out.join(";;");
}

bool ToolkitFileDialog(const FileDialogRequest& r, std::string* path)
{
    if (!OnGuiThread())
        return false;
    QFileDialog dlg(OwnerWidget(r.owner));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Only open dialogs with OFN_FILEMUSTEXIST restrict the choice to existing files; save dialogs
    // always accept any name.
    dlg.setFileMode(r.open && (r.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Save dialogs confirm overwriting only when OFN_OVERWRITEPROMPT is set.
    if (!r.open && !(r.flags & OFN_OVERWRITEPROMPT))
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    QString filter = ToolkitFilter(r.filter);
    if (!filter.isEmpty())
        dlg.setNameFilter(filter);
    if (!r.defaultExtension.empty())
        dlg.setDefaultSuffix(QString::fromUtf8(r.defaultExtension.c_str()));
    if (!r.fileName.empty())
        dlg.selectFile(QString::fromUtf8(r.fileName.c_str()));
    // On cancel or an empty selection, *path is left untouched.
    if (RunToolkitModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    *path = dlg.selectedFiles().first().toUtf8().toStdString();
    return true;
}

}  // namespace

void SetModalBoxHook(ModalBoxHook* hook) { g_hook.store(hook); }
ModalBoxHook* GetModalBoxHook() { return g_hook.load(); }

}  // namespace platform

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    // A null text becomes empty and a null caption becomes "Error".
    platform::MessageBoxRequest r{hWnd, lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType};
    if (platform::ModalBoxHook* hook = platform::GetModalBoxHook())
        return hook->OnMessageBox(r);
    return platform::ToolkitMessageBox(r);
}

CString AfxGetAppName()
{
    // A registered application's name wins. Otherwise the executable's file name is used, computed
    // once per process and cut at its last dot: "/opt/tool/prog.bin" gives "prog". A name like
    // ".hidden" is kept whole because the dot is at 0, and a failed readlink gives an empty name.
    if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName)
        return CString(app->m_pszAppName);
    static const CString name = [] {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
        size_t slash = path.find_last_of('/');
        std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        size_t dot = file.find_last_of('.');
        if (dot != std::string::npos && dot > 0)
            file.resize(dot);
        return CString(file);
    }();
    return name;
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT)
{
    // An icon is added only when the caller gave none: exclamation for MB_OK and MB_OKCANCEL,
    // question for MB_YESNO and MB_YESNOCANCEL. The help ID argument is ignored.
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            nType |= MB_ICONEXCLAMATION;
            break;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            nType |= MB_ICONQUESTION;
            break;
        default:
            break;
        }
    }
    // The box is owned by the active window and captioned with the application name.
    HWND owner = GetActiveWindow();
    return MessageBoxA(owner, lpszText, AfxGetAppName(), nType);
}

namespace {
// Wherever the boxes are linked, exceptions report in them.
[[maybe_unused]] const bool g_exceptionsReportInBoxes = [] {
    // Set during static initialization of this unit, so reports go through AfxMessageBox with the
    // type the reporter passes.
    platform::SetExceptionReporter([](const char* text, UINT type) { return AfxMessageBox(text, type); });
    return true;
}();
}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt),
      m_strFileName(lpszFileName),
      m_dwFlags(dwFlags),
      m_strFilter(lpszFilter)
{
    m_pParentWnd = pParentWnd;
}

INT_PTR CFileDialog::DoModal()
{
    // The hook, when present, takes the request in place of the toolkit dialog.
    platform::FileDialogRequest r{m_bOpenFileDialog != FALSE,
                                  m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr,
                                  m_strDefExt.str(),
                                  m_strFileName.str(),
                                  m_dwFlags,
                                  m_strFilter.str()};
    std::string path;
    platform::ModalBoxHook* hook = platform::GetModalBoxHook();
    bool ok = hook ? hook->OnFileDialog(r, &path) : platform::ToolkitFileDialog(r, &path);
    // On cancel, m_strPathName keeps whatever it held before.
    if (!ok)
        return IDCANCEL;
    m_strPathName = path;
    return IDOK;
}

CString CFileDialog::GetFileName() const
{
    // The name is the text after whichever of '/' or '\\' comes last in the path.
    int cut = std::max(m_strPathName.ReverseFind('/'), m_strPathName.ReverseFind('\\'));
    return m_strPathName.Mid(cut + 1);
}
