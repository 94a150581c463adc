// Program start: without arguments the window (the application, the main
// window, whose creation may end the program, then the message loop); with
// arguments the terminal front end.
#include <QApplication>

#include <unistd.h>

#include <csignal>
#include <iostream>

#include "app/ProgramStart.h"
#include "app/TerminalFrontEnd.h"
#include "app/TerminalProgress.h"

int main(int argc, char** argv)
{
    // A write beyond the file size limit fails with an error the action
    // reports, rather than ending the program half way.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1)
        return RunTerminalFrontEnd(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr,
                                   isatty(STDOUT_FILENO) ? TTerminalProgress::TerminalWidth(STDOUT_FILENO) : 0);

    QApplication app(argc, argv);
    TProgram program;
    if (!program.Start())
        return 1;
    program.Form().showMaximized();
    return QApplication::exec();
}
