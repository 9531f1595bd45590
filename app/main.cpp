// The executable's entry: the toolkit's application object, the program's
// resources, then the class library's entry, which runs the application.
#include "platform/afxwin.h"
#include "platform/windiag.h"
#include "res/resources.h"

int main(int argc, char** argv)
{
    // The program takes no arguments, and the toolkit is given none either.
    char fallbackName[] = "sorvane-programmer";
    char* toolkitArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int toolkitArgc = 1;
    platform::GuiApplication toolkit(toolkitArgc, toolkitArgv);
    platform::SetResourceTable(res::ProgramResources());
    char commandLine[] = "";
    return AfxWinMain(nullptr, nullptr, commandLine, SW_SHOWNORMAL);
}
