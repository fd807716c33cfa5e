/*
 * Gives OwnProcess the command line and the table of helper roles, and passes back what it
 * returns.
 */
#include "HelperRoles.h"
#include "LineOutput.h"
#include "LogFileProcess.h"
#include "OwnProcess.h"
#include "ShowLogReader.h"

std::optional<int> runHelperIfAsked (int argc, const char* const* argv)
{
    return OwnProcess::runIfAsked (argc, argv, {
        LogFileProcess::role,
        LineOutput::getWriterRole(),
        { ShowLogReader::roleName, "show log reader", ShowLogReader::serve },
    });
}
