#include "HelperRoles.h"
#include "LineOutput.h"
#include "LogFileProcess.h"
#include "OwnProcess.h"

std::optional<int> runHelperIfAsked (int argc, const char* const* argv)
{
    return OwnProcess::runIfAsked (argc, argv, {
        LogFileProcess::role,
        LineOutput::getWriterRole(),
    });
}
